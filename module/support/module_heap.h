// The module's own heap: path blocks, text copies and other buffers the
// module makes for itself. A refused allocation throws std::bad_alloc, which
// the handlers that allocate turn into kErrOutOfMemory.
#pragma once

#include <cstddef>
#include <memory>

namespace vk {

void* HeapAllocate(size_t size);
void HeapFree(void* block);

struct HeapDeleter {
    void operator()(void* block) const { HeapFree(block); }
};

// A NUL-terminated copy of a text, released when it goes out of scope.
using HeapText = std::unique_ptr<char[], HeapDeleter>;
HeapText CopyToHeap(const char* text);

}  // namespace vk
