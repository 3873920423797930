// Inside the vector kernels: the rows written once for any vector width.
// Included only by kernels_avx2.cpp and kernels_sse41.cpp, each compiled for
// its own instruction set; V is that file's set of vector operations (a
// vector of V::kPixels pixels, 32-bit lanes). Everything here has internal
// linkage, so no code compiled for one instruction set is ever shared with
// another file.
//
// Luma without the table: an entry of the table, round(i * weight), equals
// pmulhrsw(i, c) = (i * c + 2^14) >> 15 for every i in 0..255 with
// c = 9798 (red), 19234 (green), 3736 (blue); the tests check all 2^24
// colours against the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/render/kernel_rows.h"

// Inlined even in debug builds: the exhaustive tests run these on 2^24 pixels.
#define VK_INLINE __attribute__((always_inline)) inline

namespace vk {
namespace {

constexpr int16_t kRedFactor = 9798, kGreenFactor = 19234, kBlueFactor = 3736;
// Layer pixels: blue, green, red, alpha (the byte the blends replace); matte
// pixels: alpha, red, green, blue.
constexpr int32_t kAlphaBits = static_cast<int32_t>(0xFF000000u);

enum class Key { alpha, luma };

// The new alpha of V::kPixels pixels, in byte 3 of each 32-bit lane. The
// alpha key reads the matte 3 bytes before the pixels ("early") wherever that
// stays within the row: byte 3 of each lane then already holds the pixel's own
// matte alpha, and no shift is needed.
template <typename V, Key K, bool Reverse, bool Early>
VK_INLINE typename V::Vector ValueOf(typename V::Vector matte) {
    typename V::Vector value;
    if constexpr (K == Key::alpha) {
        value = Early ? matte : V::template ShiftLeft32<24>(matte);
    } else {
        V::KeepInRegister(matte);
        // 16-bit lanes: (red, blue) and (0, green) of each pixel.
        const auto redBlue = V::template ShiftRight16<8>(matte);
        const auto green = V::And(matte, V::Set32(0x00FF0000));
        const auto parts = V::Add16(V::MulHighRound16(redBlue, V::Set32((kBlueFactor << 16) | kRedFactor)),
                                    V::MulHighRound16(green, V::Set16(kGreenFactor)));
        // Red + (blue + green) per pixel; at most 255.
        value = V::template ShiftLeft32<24>(V::MulAddPairs16(parts, V::Set16(1)));
    }
    if constexpr (Reverse) value = V::Xor(value, V::Set32(kAlphaBits));
    return value;
}

// V::kPixels layer pixels with their alpha byte replaced. Aligned: the layer
// is aligned to the vector and goes straight from memory into the blend.
template <typename V, Key K, bool Reverse, bool Early = false, bool Aligned = false>
VK_INLINE void Step(const uint8_t* source, uint8_t* output, const uint8_t* matte) {
    const auto m = V::Load(Early ? matte - 3 : matte);
    const auto value = ValueOf<V, K, Reverse, Early>(m);
    if constexpr (Aligned) {
        V::Store(output, V::BlendBytes(value, V::LoadAligned(source), V::Set32(~kAlphaBits)));
    } else {
        V::Store(output, V::BlendBytes(V::Load(source), value, V::Set32(kAlphaBits)));
    }
}

template <typename V, Key K, bool Reverse, bool Early, bool Aligned>
VK_INLINE void FourSteps(const uint8_t* source, uint8_t* output, const uint8_t* matte) {
    constexpr size_t step = 4 * V::kPixels;
    Step<V, K, Reverse, Early, Aligned>(source, output, matte);
    Step<V, K, Reverse, Early, Aligned>(source + step, output + step, matte + step);
    Step<V, K, Reverse, Early, Aligned>(source + 2 * step, output + 2 * step, matte + 2 * step);
    Step<V, K, Reverse, Early, Aligned>(source + 3 * step, output + 3 * step, matte + 3 * step);
}

// How far ahead in the row the luma key asks for the matte.
constexpr uint32_t kMatteAhead = 1024;

template <typename V, Key K, bool Reverse, bool Aligned>
VK_INLINE void Row(const uint8_t* source, uint8_t* output, const uint8_t* matte, uint32_t width) {
    constexpr uint32_t n = V::kPixels;
    constexpr size_t step = 4 * n;
    constexpr bool early = K == Key::alpha;
    uint32_t left = width;
    if (early && left >= n) {
        Step<V, K, Reverse>(source, output, matte);
        left -= n, source += step, output += step, matte += step;
    }
    if constexpr (K == Key::luma) {
        // The luma arithmetic hangs on each matte load: the matte is asked
        // for ahead, as long as that stays within the row.
        for (; left >= 4 * n + kMatteAhead / 4;
             left -= 4 * n, source += 4 * step, output += 4 * step, matte += 4 * step) {
            for (size_t at = 0; at < 4 * step; at += 64) __builtin_prefetch(matte + kMatteAhead + at);
            FourSteps<V, K, Reverse, early, Aligned>(source, output, matte);
        }
    }
    for (; left >= 4 * n; left -= 4 * n, source += 4 * step, output += 4 * step, matte += 4 * step) {
        FourSteps<V, K, Reverse, early, Aligned>(source, output, matte);
    }
    for (; left >= n; left -= n, source += step, output += step, matte += step) {
        Step<V, K, Reverse, early, Aligned>(source, output, matte);
    }
    if (left != 0) {
        // The last pixels through the same arithmetic, by way of local
        // copies: nothing beyond the row is read or written.
        const size_t bytes = size_t{4} * left;
        alignas(32) uint8_t s[step] = {}, m[step] = {}, o[step];
        std::memcpy(s, source, bytes);
        std::memcpy(m, matte, bytes);
        Step<V, K, Reverse>(s, o, m);
        std::memcpy(output, o, bytes);
    }
}

// A row; where the instruction set takes an operand straight from memory only
// when it is aligned (SSE4.1), rows aligned to the vector take the layer that
// way, one instruction fewer a vector.
template <typename V, Key K, bool Reverse>
void VectorRow(const uint8_t* source, uint8_t* output, const uint8_t* matte, uint32_t width, const uint8_t*) {
    if constexpr (V::kAlignedOperands) {
        if (reinterpret_cast<uintptr_t>(source) % (4 * V::kPixels) == 0) {
            Row<V, K, Reverse, true>(source, output, matte, width);
            return;
        }
    }
    Row<V, K, Reverse, false>(source, output, matte, width);
}

template <typename V>
constexpr RowKernels VectorRows() {
    return {VectorRow<V, Key::alpha, false>, VectorRow<V, Key::alpha, true>, VectorRow<V, Key::luma, false>,
            VectorRow<V, Key::luma, true>};
}

}  // namespace
}  // namespace vk
