// The registration list the host reads from the module file before it loads
// the code: one description, turned into the exact bytes at compile time in
// the contract's layout. Version and global flags are the very constants
// global setup reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/host/codes.h"
#include "module/host/entry_point.h"
#include "module/host/registration_layout.h"

namespace vk::registration {

// A property's value: number for FourCc, Int32 and Int16, text for the texts;
// the form comes from the layout.
struct Property {
    PropertyKey key;
    uint32_t number;
    std::string_view text;
};

inline constexpr char kNameKey[] = "$$$/Orrery/KVFilters/KVVarnelKey/Name=Varnel Key";
inline constexpr char kCategoryKey[] = "$$$/Orrery/FiltersAndEffects/Category/Keying=Keying";
inline constexpr char kMatchName[] = "KORV Legacy Key Varnel";

inline constexpr std::array<Property, kPropertyShapes.size()> kProperties{{
    {kKeyKind, kKindEffect, {}},
    {kKeyName, 0, kNameKey},
    {kKeyCategory, 0, kCategoryKey},
    {kKeyEntryPointX64, 0, kEntryPointName},
    {kKeyEpvr, 2, {}},
    {kKeyEsvr, 13, {}},
    {kKeyVersion, kModuleVersion, {}},
    {kKeyEinf, 0, {}},
    {kKeyGlobalFlags, kOutFlagsGlobal, {}},
    {kKeyMatchName, 0, kMatchName},
    {kKeyKvfl, 8, {}},
}};

// The list holds the layout's properties, in the layout's order.
constexpr bool FollowsLayout() {
    for (size_t i = 0; i < kProperties.size(); ++i) {
        if (kProperties[i].key != kPropertyShapes[i].key) return false;
    }
    return true;
}
static_assert(FollowsLayout(), "the registration list follows the layout's properties and order");

// The length field of property index.
constexpr size_t PropertyLength(size_t index) {
    return DataLength(kPropertyShapes[index].kind, kProperties[index].text.size());
}

constexpr size_t ListSize() {
    size_t size = kHeaderSize;
    for (size_t i = 0; i < kProperties.size(); ++i) size += kPropertyHeadSize + PaddedLength(PropertyLength(i));
    return size;
}

inline constexpr size_t kListSize = ListSize();

namespace detail {

template <size_t N>
constexpr void Put32(std::array<uint8_t, N>& out, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace detail

constexpr std::array<uint8_t, kListSize> BuildList() {
    std::array<uint8_t, kListSize> out{};
    out[kHeaderVersionAt] = uint8_t(kListVersion);
    out[kHeaderVersionAt + 1] = uint8_t(kListVersion >> 8);
    detail::Put32(out, kHeaderCountAt, uint32_t(kProperties.size()));
    size_t at = kHeaderSize;
    for (size_t i = 0; i < kProperties.size(); ++i) {
        const Property& p = kProperties[i];
        const size_t length = PropertyLength(i);
        detail::Put32(out, at + offsetof(PropertyHead, vendor), kVendor);
        detail::Put32(out, at + offsetof(PropertyHead, key), p.key);
        detail::Put32(out, at + offsetof(PropertyHead, id), 0);
        detail::Put32(out, at + offsetof(PropertyHead, length), uint32_t(length));
        const size_t data = at + kPropertyHeadSize;
        switch (kPropertyShapes[i].kind) {
            case ValueKind::FourCc:
            case ValueKind::Int32:
                detail::Put32(out, data, p.number);
                break;
            case ValueKind::Int16:
                out[data] = uint8_t(p.number);
                out[data + 1] = uint8_t(p.number >> 8);
                break;
            case ValueKind::CountedText:
                out[data] = uint8_t(p.text.size());
                for (size_t c = 0; c < p.text.size(); ++c) out[data + 1 + c] = uint8_t(p.text[c]);
                break;
            case ValueKind::TerminatedText:
                for (size_t c = 0; c < p.text.size(); ++c) out[data + c] = uint8_t(p.text[c]);
                break;
        }
        at = data + PaddedLength(length);
    }
    return out;
}

inline constexpr std::array<uint8_t, kListSize> kListBytes = BuildList();

static_assert(kListSize == 354, "the registration list is 354 bytes with these texts");

}  // namespace vk::registration
