/*
 * Replaces the program's global operator new and delete with a malloc-backed pair that counts and
 * can refuse. Arm resets the counters, Allocate throws at the chosen call and otherwise records
 * the block in a fixed array, and Free takes it out again. All state is global and unlocked, so
 * one probe runs at a time, on one thread.
 */
#include "tests/params/heap_probe.h"

#include <cstdlib>
#include <new>

namespace heapprobe {
namespace {

// Fixed storage only: the probe itself must not allocate.
constexpr int kTracked = 256;
bool gArmed = false;
int gRefuseAt = 0;
int gCalls = 0;
void* gBlocks[kTracked];
int gBlockCount = 0;

void Track(void* block) {
    if (gBlockCount < kTracked) gBlocks[gBlockCount++] = block;
}

void Untrack(void* block) {
    for (int i = 0; i < gBlockCount; ++i) {
        if (gBlocks[i] == block) {
            // The last entry fills the gap; order doesn't matter.
            gBlocks[i] = gBlocks[--gBlockCount];
            return;
        }
    }
}

}  // namespace

void Arm(int refuseAt) {
    gArmed = true;
    gRefuseAt = refuseAt;
    gCalls = 0;
    gBlockCount = 0;
}

void Disarm() { gArmed = false; }
int Calls() { return gCalls; }
int Live() { return gBlockCount; }

void* Allocate(std::size_t size) {
    if (gArmed) {
        ++gCalls;
        if (gCalls == gRefuseAt) throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhaustion.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (gArmed) Track(block);
    return block;
}

void Free(void* block) {
    if (block == nullptr) return;
    // Done even when disarmed, so later frees still lower Live().
    Untrack(block);
    std::free(block);
}

}  // namespace heapprobe

void* operator new(std::size_t size) { return heapprobe::Allocate(size); }
void* operator new[](std::size_t size) { return heapprobe::Allocate(size); }
void operator delete(void* block) noexcept { heapprobe::Free(block); }
void operator delete[](void* block) noexcept { heapprobe::Free(block); }
void operator delete(void* block, std::size_t) noexcept { heapprobe::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { heapprobe::Free(block); }
