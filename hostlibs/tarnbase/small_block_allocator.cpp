#include "hostlibs/tarnbase/small_block_allocator.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "hostlibs/control/allocator_control.h"

namespace tarnbase {
namespace {

struct AllocatorState {
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> live;
    control::AllocatorCounts counts;
    int failNth = -1;  // -1: none; 0: all; n: the nth from when it was set
    int sinceArmed = 0;
};

AllocatorState& State() {
    static AllocatorState state;
    return state;
}

}  // namespace

namespace utility {

void* SmallBlockAllocator::Allocate(std::size_t bytes) {
    AllocatorState& s = State();
    std::lock_guard lock(s.mutex);
    ++s.counts.allocations;
    if (s.failNth >= 0) {
        ++s.sinceArmed;
        if (s.failNth == 0 || s.failNth == s.sinceArmed) throw std::bad_alloc();
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    s.live.emplace(block, bytes);
    ++s.counts.liveBlocks;
    s.counts.liveBytes += int64_t(bytes);
    return block;
}

void SmallBlockAllocator::Dispose(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    AllocatorState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.live.find(block);
    if (it == s.live.end()) {
        // Not ours, or given back twice: freeing it would corrupt the heap.
        ++s.counts.misuse;
        return;
    }
    if (it->second != bytes) ++s.counts.misuse;
    --s.counts.liveBlocks;
    s.counts.liveBytes -= int64_t(it->second);
    s.live.erase(it);
    std::free(block);
}

}  // namespace utility

namespace control {

AllocatorCounts Allocator() {
    AllocatorState& s = State();
    std::lock_guard lock(s.mutex);
    return s.counts;
}

void FailAllocation(int nth) {
    AllocatorState& s = State();
    std::lock_guard lock(s.mutex);
    s.failNth = nth < 0 ? -1 : nth;
    s.sinceArmed = 0;
}

void ResetAllocatorFaults() { FailAllocation(-1); }

}  // namespace control
}  // namespace tarnbase
