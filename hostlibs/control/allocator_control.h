// Host-side control of the small-block allocator (tarnbase): what is live, and
// refused allocations on request. The module never calls this.
#pragma once

#include <cstdint>

#include "hostlibs/tarnbase/tarnbase_api.h"

namespace tarnbase::control {

struct AllocatorCounts {
    int64_t liveBlocks = 0;  // Allocate minus Dispose
    int64_t liveBytes = 0;   // bytes in live blocks
    int64_t misuse = 0;      // Dispose of an unknown block, or with a byte count other than allocated
    int64_t allocations = 0; // every Allocate so far, refused ones included
};

TARNBASE_API AllocatorCounts Allocator();

// The nth Allocate from now (1-based) throws std::bad_alloc; 0 makes every
// one fail. Cleared by ResetAllocatorFaults.
TARNBASE_API void FailAllocation(int nth);
TARNBASE_API void ResetAllocatorFaults();

}  // namespace tarnbase::control
