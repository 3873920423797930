// Plain types shared by every record of the host contract.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

// Opaque reference to one effect instance; the host hands it back as the first
// argument of most callbacks and suite operations.
struct EffectRefOpaque;
using EffectRef = EffectRefOpaque*;

// A host handle: a pointer to a pointer to a block made by NewHandle.
using Handle = void**;

// A reference to a string table opened by the host.
using StringTableRef = void*;

// A rational of two 32-bit numbers; the module reads them as unsigned.
struct Rational {
    uint32_t num;
    uint32_t den;
};
static_assert(sizeof(Rational) == 8);
static_assert(offsetof(Rational, num) == 0);
static_assert(offsetof(Rational, den) == 4);

// A rectangle; width is right - left, height bottom - top.
struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    friend bool operator==(const Rect&, const Rect&) = default;
};
static_assert(sizeof(Rect) == 16);
static_assert(offsetof(Rect, left) == 0);
static_assert(offsetof(Rect, top) == 4);
static_assert(offsetof(Rect, right) == 8);
static_assert(offsetof(Rect, bottom) == 12);

// A pixel of the host's own 8-bit worlds, and the colour FillWorld takes:
// alpha first, then red, green, blue.
struct HostPixel {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
static_assert(sizeof(HostPixel) == 4);

// Four-character code with the first character in the most significant byte.
constexpr uint32_t FourCc(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

}  // namespace vk
