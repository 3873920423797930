// The registration list the host reads from the module file before it loads
// the code: one description, turned into the exact bytes at compile time.
// Version and global flags are the very constants global setup reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/host/codes.h"
#include "module/host/entry_point.h"

namespace vk::registration {

enum class ValueKind { FourCc, Int32, Int16, CountedText, TerminatedText };

struct Property {
    uint32_t key;
    ValueKind kind;
    uint32_t number;        // FourCc, Int32, Int16
    std::string_view text;  // CountedText, TerminatedText
};

inline constexpr uint32_t kVendor = FourCc("ZNKT");
inline constexpr uint32_t kKindEffect = FourCc("eFKT");
inline constexpr char kNameKey[] = "$$$/Orrery/KVFilters/KVVarnelKey/Name=Varnel Key";
inline constexpr char kCategoryKey[] = "$$$/Orrery/FiltersAndEffects/Category/Keying=Keying";
inline constexpr char kMatchName[] = "KORV Legacy Key Varnel";

inline constexpr std::array<Property, 11> kProperties{{
    {FourCc("kind"), ValueKind::FourCc, kKindEffect, {}},
    {FourCc("name"), ValueKind::CountedText, 0, kNameKey},
    {FourCc("catg"), ValueKind::CountedText, 0, kCategoryKey},
    {FourCc("8664"), ValueKind::TerminatedText, 0, kEntryPointName},
    {FourCc("ePVR"), ValueKind::Int32, 2, {}},
    {FourCc("eSVR"), ValueKind::Int32, 13, {}},
    {FourCc("eVER"), ValueKind::Int32, kModuleVersion, {}},
    {FourCc("eINF"), ValueKind::Int16, 0, {}},
    {FourCc("eGLO"), ValueKind::Int32, kOutFlagsGlobal, {}},
    {FourCc("eMNA"), ValueKind::CountedText, 0, kMatchName},
    {FourCc("kvFL"), ValueKind::Int32, 8, {}},
}};

inline constexpr size_t kHeaderSize = 10;
inline constexpr size_t kPropertyHeadSize = 16;

constexpr size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

// The value of a property's length field.
constexpr size_t DataLength(const Property& p) {
    switch (p.kind) {
        case ValueKind::FourCc:
        case ValueKind::Int32:
            return 4;
        case ValueKind::Int16:
            return 2;
        case ValueKind::CountedText:
            return RoundUp4(1 + p.text.size());
        case ValueKind::TerminatedText:
            return RoundUp4(p.text.size() + 1);
    }
    return 0;
}

constexpr size_t ListSize() {
    size_t size = kHeaderSize;
    for (const Property& p : kProperties) size += kPropertyHeadSize + RoundUp4(DataLength(p));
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
    out[0] = 1;  // u16 1, then u32 0
    detail::Put32(out, 6, uint32_t(kProperties.size()));
    size_t at = kHeaderSize;
    for (const Property& p : kProperties) {
        const size_t length = DataLength(p);
        detail::Put32(out, at + 0, kVendor);
        detail::Put32(out, at + 4, p.key);
        detail::Put32(out, at + 8, 0);
        detail::Put32(out, at + 12, uint32_t(length));
        const size_t data = at + kPropertyHeadSize;
        switch (p.kind) {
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
                for (size_t i = 0; i < p.text.size(); ++i) out[data + 1 + i] = uint8_t(p.text[i]);
                break;
            case ValueKind::TerminatedText:
                for (size_t i = 0; i < p.text.size(); ++i) out[data + i] = uint8_t(p.text[i]);
                break;
        }
        at = data + RoundUp4(length);
    }
    return out;
}

inline constexpr std::array<uint8_t, kListSize> kListBytes = BuildList();

static_assert(kListSize == 354, "the registration list is 354 bytes with these texts");

// Name of the ELF section that carries the list in the Linux module.
inline constexpr char kElfSectionName[] = ".pipl";
// Type and id of the Windows resource that carries it.
inline constexpr char kResourceType[] = "PIPL";
inline constexpr int kResourceId = 16000;

}  // namespace vk::registration
