// The registration list's layout, as the module writes it and the host reads
// it: header, property heads, keys and the form each property's value takes.
// All integers little-endian; four-character codes as FourCc values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "module/host/basic_types.h"

namespace vk::registration {

// Header: u16 list version, u32 0, u32 number of properties.
inline constexpr size_t kHeaderSize = 10;
inline constexpr size_t kHeaderVersionAt = 0;
inline constexpr size_t kHeaderCountAt = 6;
inline constexpr uint16_t kListVersion = 1;

// Each property: this head, the data, then zero bytes up to the next multiple
// of kPropertyAlign.
struct PropertyHead {
    uint32_t vendor;  // kVendor
    uint32_t key;     // one of PropertyKey
    uint32_t id;      // 0
    uint32_t length;  // of the data, as DataLength gives it
};
static_assert(sizeof(PropertyHead) == 16);
inline constexpr size_t kPropertyHeadSize = sizeof(PropertyHead);
inline constexpr size_t kPropertyAlign = 4;

constexpr uint64_t PaddedLength(uint64_t length) {
    return (length + kPropertyAlign - 1) & ~uint64_t{kPropertyAlign - 1};
}

inline constexpr uint32_t kVendor = FourCc("ZNKT");

enum PropertyKey : uint32_t {
    kKeyKind = FourCc("kind"),
    kKeyName = FourCc("name"),
    kKeyCategory = FourCc("catg"),
    kKeyEntryPointX64 = FourCc("8664"),
    kKeyEpvr = FourCc("ePVR"),
    kKeyEsvr = FourCc("eSVR"),
    kKeyVersion = FourCc("eVER"),
    kKeyEinf = FourCc("eINF"),
    kKeyGlobalFlags = FourCc("eGLO"),
    kKeyMatchName = FourCc("eMNA"),
    kKeyKvfl = FourCc("kvFL"),
};

// The value of 'kind' for an effect module.
inline constexpr uint32_t kKindEffect = FourCc("eFKT");

// The forms of a property's data:
//   FourCc, Int32    4 bytes
//   Int16            2 bytes (the padding to 4 is not counted)
//   CountedText      u8 character count, the characters; length 1 + count
//                    rounded up to 4
//   TerminatedText   the characters, a NUL, zeros to a multiple of 4; length
//                    counts them all
enum class ValueKind { FourCc, Int32, Int16, CountedText, TerminatedText };

// The length field of a number's data.
constexpr size_t NumberLength(ValueKind kind) { return kind == ValueKind::Int16 ? 2 : 4; }

// The length field of a property's data; textSize counts the characters of a text.
constexpr size_t DataLength(ValueKind kind, size_t textSize) {
    switch (kind) {
        case ValueKind::FourCc:
        case ValueKind::Int32:
        case ValueKind::Int16:
            return NumberLength(kind);
        case ValueKind::CountedText:
        case ValueKind::TerminatedText:
            return size_t(PaddedLength(1 + textSize));
    }
    return 0;
}

struct PropertyShape {
    PropertyKey key;
    ValueKind kind;
};

// Every property of an effect's list, once each, in the order the module writes them.
inline constexpr std::array<PropertyShape, 11> kPropertyShapes{{
    {kKeyKind, ValueKind::FourCc},
    {kKeyName, ValueKind::CountedText},
    {kKeyCategory, ValueKind::CountedText},
    {kKeyEntryPointX64, ValueKind::TerminatedText},
    {kKeyEpvr, ValueKind::Int32},
    {kKeyEsvr, ValueKind::Int32},
    {kKeyVersion, ValueKind::Int32},
    {kKeyEinf, ValueKind::Int16},
    {kKeyGlobalFlags, ValueKind::Int32},
    {kKeyMatchName, ValueKind::CountedText},
    {kKeyKvfl, ValueKind::Int32},
}};

}  // namespace vk::registration
