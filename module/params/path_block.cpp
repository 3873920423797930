/*
 * Allocates zeroed path blocks on the module's heap and releases them to that same heap.
 */
#include "module/params/path_block.h"

#include <cstring>

#include "module/params/module_heap.h"

namespace vk {

PathBlock* NewPathBlock() {
    auto* block = static_cast<PathBlock*>(HeapAllocate(sizeof(PathBlock)));
    // Needs no null test, since a refused allocation throws before this.
    std::memset(block, 0, sizeof(PathBlock));
    return block;
}

void DeletePathBlock(PathBlock* block) { HeapFree(block); }

}  // namespace vk
