/*
 * Puts the module's allocations on the global operator new and delete, so a block from
 * HeapAllocate goes back through HeapFree.
 */
#include "module/support/module_heap.h"

#include <cstring>
#include <new>

namespace vk {

void* HeapAllocate(size_t size) { return ::operator new(size); }

void HeapFree(void* block) { ::operator delete(block); }

HeapText CopyToHeap(const char* text) {
    // strlen leaves out the NUL, hence length + 1 below: "abc" copies 4 bytes.
    const size_t length = std::strlen(text);
    HeapText copy(static_cast<char*>(HeapAllocate(length + 1)));
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

}  // namespace vk
