#include "hostsim/io/frame_memory.h"

#include <new>

#if defined(VK_FRAME_MAPPINGS)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hostsim {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// From one huge page on; smaller buffers gain nothing from a mapping of
// their own.
constexpr size_t kOwnMapping = kHugePage;

#if defined(VK_FRAME_MAPPINGS)
size_t PageRounded(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
#endif

}  // namespace

void* AllocateFrameBytes(size_t bytes) {
#if defined(VK_FRAME_MAPPINGS)
    if (bytes >= kOwnMapping) {
        // One huge page more than asked for, then the ends trimmed, so that
        // the frame starts on a 2 MiB boundary.
        const size_t size = PageRounded(bytes), mapped = size + kHugePage;
        void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(at);
        const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned != start) munmap(at, aligned - start);
        munmap(reinterpret_cast<void*>(aligned + size), start + mapped - (aligned + size));
        // A hint: where the system has no huge pages to give, the frame
        // stays on small ones.
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    return ::operator new(bytes);
}

void FreeFrameBytes(void* at, [[maybe_unused]] size_t bytes) noexcept {
#if defined(VK_FRAME_MAPPINGS)
    if (bytes >= kOwnMapping) {
        munmap(at, PageRounded(bytes));
        return;
    }
#endif
    ::operator delete(at);
}

}  // namespace hostsim
