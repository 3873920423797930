/*
 * Hands out malloc blocks and records each one's address and requested size, so that releases can
 * be checked and live memory counted. Allocate and Dispose update the record and the counts
 * together under one mutex, and the control side reads a copy of the counts under the same mutex.
 */
#include "hostlibs/tarnbase/small_block_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <mutex>
#include <unordered_map>

#include "hostlibs/control/allocator_control.h"

namespace tarnbase {
namespace {

struct AllocatorState {
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> live;
    control::AllocatorCounts counts;
    std::atomic<control::AllocationHook> hook{nullptr};
};

AllocatorState& State() {
    static AllocatorState state;
    return state;
}

}  // namespace

namespace utility {

void* SmallBlockAllocator::Allocate(std::size_t bytes) {
    AllocatorState& s = State();
    const control::AllocationHook hook = s.hook.load();
    // The hook runs before the mutex is taken, so it may read the counts through Allocator without
    // deadlocking.
    const bool refused = hook != nullptr && hook(bytes);
    std::lock_guard lock(s.mutex);
    ++s.counts.allocations;
    if (refused) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure; the block is still recorded with
    // 0 bytes.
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
    // A wrong size is counted but the block is freed all the same. The recorded size is
    // subtracted: 10 bytes given back as 12 lower liveBytes by 10.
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

void SetAllocationHook(AllocationHook hook) { State().hook.store(hook); }

}  // namespace control
}  // namespace tarnbase
