// PathBlock: the matte path parameter's value, 260 bytes of NUL-terminated
// 8-bit text, allocated and released by the module's own heap.
#pragma once

#include "module/host/contract.h"

namespace vk {

struct PathBlock {
    char text[kPathBlockSize];
};
static_assert(sizeof(PathBlock) == kPathBlockSize);

// A new block holding the empty path. Every byte is 0, so the flat form of a
// block never carries stale heap memory into a project. Throws
// std::bad_alloc when the heap refuses.
PathBlock* NewPathBlock();
// Releases a block made by NewPathBlock; null is allowed.
void DeletePathBlock(PathBlock* block);

}  // namespace vk
