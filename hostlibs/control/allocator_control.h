// Host-side control of the small-block allocator (tarnbase): what is live, and
// refusing allocations on the host's request. The module never calls this.
#pragma once

#include <cstddef>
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

// Asked at every Allocate with the byte count, before anything is counted;
// when it answers true, Allocate throws std::bad_alloc. The host's fault
// injection lives behind it; null (the default) refuses nothing.
using AllocationHook = bool (*)(std::size_t bytes);
TARNBASE_API void SetAllocationHook(AllocationHook hook);

}  // namespace tarnbase::control
