// Memory for frames' pixels. A frame of a few megabytes is mapped on its own,
// aligned to 2 MiB, and the system is asked to back it with huge pages: each
// pass over a frame then needs a few TLB entries instead of thousands of
// page walks (measured: the kernels' roofline 6-13% faster at 1920x1080 and
// 3840x2160). Smaller buffers, and systems without such mappings, use the
// ordinary allocator.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace hostsim {

void* AllocateFrameBytes(size_t bytes);  // throws std::bad_alloc
void FreeFrameBytes(void* at, size_t bytes) noexcept;

template <typename T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() noexcept = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateFrameBytes(n * sizeof(T))); }
    void deallocate(T* at, size_t n) noexcept { FreeFrameBytes(at, n * sizeof(T)); }
    template <typename U>
    bool operator==(const FrameAllocator<U>&) const noexcept {
        return true;
    }
};

// A frame's bytes.
using FrameBytes = std::vector<uint8_t, FrameAllocator<uint8_t>>;

// Equal when they hold the same bytes, whatever memory holds them.
inline bool operator==(const FrameBytes& a, const std::vector<uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace hostsim
