// The SSE4.1 rows, 4 pixels a vector. This file alone is compiled with -msse4.1;
// kernels.cpp runs these rows only on a CPU that has SSE4.1.
#include "module/render/kernel_rows.h"

#if VK_KERNELS_X86

#ifndef __SSE4_1__
#error "kernels_sse41.cpp is compiled with -msse4.1 (module/render/CMakeLists.txt)"
#endif

#include <immintrin.h>

#include "module/render/kernel_vector_rows.h"

namespace vk {
namespace {

struct Sse41 {
    using Vector = __m128i;
    static constexpr uint32_t kPixels = 4;
    static constexpr bool kAlignedOperands = true;  // an operand from memory must be aligned
    VK_INLINE static Vector Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    VK_INLINE static Vector LoadAligned(const uint8_t* p) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    }
    VK_INLINE static void Store(uint8_t* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    VK_INLINE static Vector Set32(int32_t x) { return _mm_set1_epi32(x); }
    VK_INLINE static Vector Set16(int16_t x) { return _mm_set1_epi16(x); }
    VK_INLINE static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
    VK_INLINE static Vector Xor(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    VK_INLINE static Vector Add16(Vector a, Vector b) { return _mm_add_epi16(a, b); }
    template <int N>
    VK_INLINE static Vector ShiftLeft32(Vector a) { return _mm_slli_epi32(a, N); }
    template <int N>
    VK_INLINE static Vector ShiftRight16(Vector a) { return _mm_srli_epi16(a, N); }
    VK_INLINE static Vector MulHighRound16(Vector a, Vector b) { return _mm_mulhrs_epi16(a, b); }
    VK_INLINE static Vector MulAddPairs16(Vector a, Vector b) { return _mm_madd_epi16(a, b); }
    VK_INLINE static Vector BlendBytes(Vector a, Vector b, Vector mask) { return _mm_blendv_epi8(a, b, mask); }
    // An unaligned matte cannot be an SSE operand: it is read once anyway.
    VK_INLINE static void KeepInRegister(Vector&) {}
};

}  // namespace

constinit const RowKernels kSse41Rows = VectorRows<Sse41>();

}  // namespace vk

#endif  // VK_KERNELS_X86
