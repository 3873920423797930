// The x86 vector rows, 8 pixels a vector with AVX2 and 4 with SSE4.1. Each
// function carries its own target, so the module still loads on any x86-64
// CPU; kernels.cpp runs them only where the CPU has the instructions.
//
// Luma without the table: an entry of the table, round(i * weight), equals
// pmulhrsw(i, c) = (i * c + 2^14) >> 15 for every i in 0..255 with
// c = 9798 (red), 19234 (green), 3736 (blue); the tests check all 2^24
// colours against the table.
#include "module/render/kernel_rows.h"

#if VK_KERNELS_X86

#include <immintrin.h>

#include <cstring>

namespace vk {
namespace {

constexpr int kRedFactor = 9798, kGreenFactor = 19234, kBlueFactor = 3736;
// Layer pixels: blue, green, red, alpha (the byte the blends replace); matte
// pixels: alpha, red, green, blue.
constexpr int kAlphaBits = static_cast<int>(0xFF000000u);

#define VK_AVX2 __attribute__((target("avx2")))
#define VK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define VK_SSE41 __attribute__((target("sse4.1")))
#define VK_SSE41_INLINE __attribute__((target("sse4.1"), always_inline)) inline

// ---- AVX2: 8 pixels a vector ---------------------------------------------

// The new alpha of 8 matte pixels, in bits 24..31 of each 32-bit lane.
template <bool Reverse>
VK_AVX2_INLINE __m256i AlphaOf8(__m256i matte) {
    __m256i value = _mm256_slli_epi32(matte, 24);
    if constexpr (Reverse) value = _mm256_xor_si256(value, _mm256_set1_epi32(kAlphaBits));
    return value;
}

template <bool Reverse>
VK_AVX2_INLINE __m256i LumaOf8(__m256i matte) {
    // 16-bit lanes: (red, blue) and (0, green) of each pixel.
    const __m256i redBlue = _mm256_srli_epi16(matte, 8);
    const __m256i green = _mm256_and_si256(matte, _mm256_set1_epi32(0x00FF0000));
    const __m256i redBlueFactors = _mm256_set1_epi32((kBlueFactor << 16) | kRedFactor);
    const __m256i parts = _mm256_add_epi16(_mm256_mulhrs_epi16(redBlue, redBlueFactors),
                                           _mm256_mulhrs_epi16(green, _mm256_set1_epi16(kGreenFactor)));
    // Red + (blue + green) per pixel; at most 255.
    const __m256i luma = _mm256_madd_epi16(parts, _mm256_set1_epi16(1));
    __m256i value = _mm256_slli_epi32(luma, 24);
    if constexpr (Reverse) value = _mm256_xor_si256(value, _mm256_set1_epi32(kAlphaBits));
    return value;
}

// Layer pixels with their alpha byte taken from value.
template <bool Luma, bool Reverse>
VK_AVX2_INLINE void Key8(const uint8_t* source, uint8_t* output, const uint8_t* matte) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(matte));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __m256i value = Luma ? LumaOf8<Reverse>(m) : AlphaOf8<Reverse>(m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output),
                        _mm256_blendv_epi8(s, value, _mm256_set1_epi32(kAlphaBits)));
}

template <bool Luma, bool Reverse>
VK_AVX2 void RowAvx2(const uint8_t* source, uint8_t* output, const uint8_t* matte, uint32_t width,
                     const uint8_t*) {
    uint32_t left = width;
    for (; left >= 32; left -= 32, source += 128, output += 128, matte += 128) {
        Key8<Luma, Reverse>(source, output, matte);
        Key8<Luma, Reverse>(source + 32, output + 32, matte + 32);
        Key8<Luma, Reverse>(source + 64, output + 64, matte + 64);
        Key8<Luma, Reverse>(source + 96, output + 96, matte + 96);
    }
    for (; left >= 8; left -= 8, source += 32, output += 32, matte += 32) Key8<Luma, Reverse>(source, output, matte);
    if (left != 0) {
        // The last 1..7 pixels through the same arithmetic, by way of local
        // copies: nothing beyond the row is read or written.
        const size_t bytes = size_t{4} * left;
        alignas(32) uint8_t s[32] = {}, m[32] = {}, o[32];
        std::memcpy(s, source, bytes);
        std::memcpy(m, matte, bytes);
        Key8<Luma, Reverse>(s, o, m);
        std::memcpy(output, o, bytes);
    }
}

// ---- SSE4.1: 4 pixels a vector -------------------------------------------

template <bool Reverse>
VK_SSE41_INLINE __m128i AlphaOf4(__m128i matte) {
    __m128i value = _mm_slli_epi32(matte, 24);
    if constexpr (Reverse) value = _mm_xor_si128(value, _mm_set1_epi32(kAlphaBits));
    return value;
}

template <bool Reverse>
VK_SSE41_INLINE __m128i LumaOf4(__m128i matte) {
    const __m128i redBlue = _mm_srli_epi16(matte, 8);
    const __m128i green = _mm_and_si128(matte, _mm_set1_epi32(0x00FF0000));
    const __m128i redBlueFactors = _mm_set1_epi32((kBlueFactor << 16) | kRedFactor);
    const __m128i parts = _mm_add_epi16(_mm_mulhrs_epi16(redBlue, redBlueFactors),
                                        _mm_mulhrs_epi16(green, _mm_set1_epi16(kGreenFactor)));
    const __m128i luma = _mm_madd_epi16(parts, _mm_set1_epi16(1));
    __m128i value = _mm_slli_epi32(luma, 24);
    if constexpr (Reverse) value = _mm_xor_si128(value, _mm_set1_epi32(kAlphaBits));
    return value;
}

template <bool Luma, bool Reverse>
VK_SSE41_INLINE void Key4(const uint8_t* source, uint8_t* output, const uint8_t* matte) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matte));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i value = Luma ? LumaOf4<Reverse>(m) : AlphaOf4<Reverse>(m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output), _mm_blendv_epi8(s, value, _mm_set1_epi32(kAlphaBits)));
}

template <bool Luma, bool Reverse>
VK_SSE41 void RowSse41(const uint8_t* source, uint8_t* output, const uint8_t* matte, uint32_t width,
                       const uint8_t*) {
    uint32_t left = width;
    for (; left >= 16; left -= 16, source += 64, output += 64, matte += 64) {
        Key4<Luma, Reverse>(source, output, matte);
        Key4<Luma, Reverse>(source + 16, output + 16, matte + 16);
        Key4<Luma, Reverse>(source + 32, output + 32, matte + 32);
        Key4<Luma, Reverse>(source + 48, output + 48, matte + 48);
    }
    for (; left >= 4; left -= 4, source += 16, output += 16, matte += 16) Key4<Luma, Reverse>(source, output, matte);
    if (left != 0) {
        const size_t bytes = size_t{4} * left;
        alignas(16) uint8_t s[16] = {}, m[16] = {}, o[16];
        std::memcpy(s, source, bytes);
        std::memcpy(m, matte, bytes);
        Key4<Luma, Reverse>(s, o, m);
        std::memcpy(output, o, bytes);
    }
}

}  // namespace

const RowKernels kAvx2Rows{RowAvx2<false, false>, RowAvx2<false, true>, RowAvx2<true, false>,
                           RowAvx2<true, true>};
const RowKernels kSse41Rows{RowSse41<false, false>, RowSse41<false, true>, RowSse41<true, false>,
                            RowSse41<true, true>};

// The CPU's features as the compiler's run-time library reads them (cpuid,
// and for AVX2 whether the system saves the 256-bit registers).
bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool HasSse41() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

}  // namespace vk

#endif  // VK_KERNELS_X86
