// Inside the kernels: the row functions each implementation is made of.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VK_KERNELS_X86 1
#else
#define VK_KERNELS_X86 0
#endif

namespace vk {

// One row of width pixels: layer pixels copied, alpha set from the matte.
// The luma rows of the vector paths compute the sums of the table that
// BuildLumaTable makes and read no table; the portable ones read lumaTable.
using RowKernel = void (*)(const uint8_t* source, uint8_t* output, const uint8_t* matte, uint32_t width,
                           const uint8_t* lumaTable);

struct RowKernels {
    RowKernel alpha, alphaReversed, luma, lumaReversed;
};

#if VK_KERNELS_X86
// kernels_avx2.cpp and kernels_sse41.cpp, each built for its instruction set.
extern const RowKernels kAvx2Rows;
extern const RowKernels kSse41Rows;
#endif

}  // namespace vk
