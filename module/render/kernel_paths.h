// Every implementation of the matte kernels built into this module, for the
// tests and benchmarks that call each one directly. Each has the entry points'
// signatures and behaviour (kernels.h); the entry points run the first one in
// KernelPaths() whose available() is true.
#pragma once

#include <cstdint>
#include <span>

namespace vk {

using AlphaKernel = void (*)(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                             uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                             bool reverse);
using LumaKernel = void (*)(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                            uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                            const uint8_t* lumaTable, bool reverse);

struct KernelPath {
    const char* name;    // "avx2", "sse41", "portable"
    bool (*available)();  // whether this CPU can run it
    AlphaKernel alpha;
    LumaKernel luma;
};

// Fastest first; the last one, "portable", runs everywhere.
std::span<const KernelPath> KernelPaths();

// The implementation behind CompositeMatteAlpha and CompositeMatteLuma.
const KernelPath& ActiveKernelPath();

}  // namespace vk
