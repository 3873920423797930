// The host's small-block allocator. Strings of the host libraries take their
// memory from it; whoever releases such memory gives back the byte count it
// was allocated with.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

#include "hostlibs/tarnbase/tarnbase_api.h"

namespace tarnbase::utility {

class SmallBlockAllocator {
public:
    // A block of bytes (at least 1). Throws std::bad_alloc when memory is refused.
    TARNBASE_API static void* Allocate(std::size_t bytes);
    // Releases a block from Allocate; bytes must be the count it was allocated
    // with. A null block is ignored.
    TARNBASE_API static void Dispose(void* block, std::size_t bytes);

    // Standard allocator over Allocate/Dispose: n objects take n * sizeof(T) bytes.
    template <typename T>
    class STLAllocator {
    public:
        using value_type = T;

        STLAllocator() noexcept = default;
        template <typename U>
        STLAllocator(const STLAllocator<U>&) noexcept {}

        T* allocate(std::size_t n) {
            if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
            return static_cast<T*>(SmallBlockAllocator::Allocate(n * sizeof(T)));
        }
        void deallocate(T* block, std::size_t n) noexcept { SmallBlockAllocator::Dispose(block, n * sizeof(T)); }

        template <typename U>
        bool operator==(const STLAllocator<U>&) const noexcept {
            return true;
        }
    };
};

}  // namespace tarnbase::utility
