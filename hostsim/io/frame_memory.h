// Memory for frames' pixels. A frame of 2 MiB or more is mapped on its own,
// aligned to 2 MiB, and the system is asked to back it with huge pages: a
// pass over the frame then needs a few TLB entries and page faults instead of
// thousands, and its memory goes back to the system when it is freed (the
// README has the measurements). Smaller buffers, systems without such
// mappings and AddressSanitizer builds use the ordinary allocator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Under AddressSanitizer every frame comes from the ordinary allocator, whose
// bounds it checks.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_FRAME_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VK_FRAME_ASAN 1
#endif
#if defined(__linux__) && !defined(VK_FRAME_ASAN)
#define VK_FRAME_MAPPINGS 1
#endif

namespace hostsim {

// Whether large frames get mappings of their own (and so start on a 2 MiB
// boundary) in this build.
#if defined(VK_FRAME_MAPPINGS)
inline constexpr bool kFrameMappings = true;
#else
inline constexpr bool kFrameMappings = false;
#endif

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
