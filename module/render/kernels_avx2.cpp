// The AVX2 rows, 8 pixels a vector. This file alone is compiled with -mavx2;
// kernels.cpp runs these rows only on a CPU that has AVX2.
#include "module/render/kernel_rows.h"

#if VK_KERNELS_X86

#ifndef __AVX2__
#error "kernels_avx2.cpp is compiled with -mavx2 (module/render/CMakeLists.txt)"
#endif

#include <immintrin.h>

#include "module/render/kernel_vector_rows.h"

namespace vk {
namespace {

struct Avx2 {
    using Vector = __m256i;
    static constexpr uint32_t kPixels = 8;
    static constexpr bool kAlignedOperands = false;  // any operand may come from memory
    VK_INLINE static Vector Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    VK_INLINE static void Store(uint8_t* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    VK_INLINE static Vector Set32(int32_t x) { return _mm256_set1_epi32(x); }
    VK_INLINE static Vector Set16(int16_t x) { return _mm256_set1_epi16(x); }
    VK_INLINE static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    VK_INLINE static Vector Xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
    VK_INLINE static Vector Add16(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    template <int N>
    VK_INLINE static Vector ShiftLeft32(Vector a) { return _mm256_slli_epi32(a, N); }
    template <int N>
    VK_INLINE static Vector ShiftRight16(Vector a) { return _mm256_srli_epi16(a, N); }
    VK_INLINE static Vector MulHighRound16(Vector a, Vector b) { return _mm256_mulhrs_epi16(a, b); }
    VK_INLINE static Vector MulAddPairs16(Vector a, Vector b) { return _mm256_madd_epi16(a, b); }
    VK_INLINE static Vector BlendBytes(Vector a, Vector b, Vector mask) { return _mm256_blendv_epi8(a, b, mask); }
    // Left to itself the compiler reads the matte twice in the luma rows, once
    // into a register and once more as the AND's memory operand; one load a
    // vector is about 1% faster at 1280x720 and 1920x1080 (AMD Zen 3).
    VK_INLINE static void KeepInRegister(Vector& v) { asm("" : "+x"(v)); }
};

}  // namespace

constinit const RowKernels kAvx2Rows = VectorRows<Avx2>();

}  // namespace vk

#endif  // VK_KERNELS_X86
