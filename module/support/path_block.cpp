/*
 * Makes, frees and fills the fixed-size path blocks; both checks in StorePath come before the
 * first write, which is what keeps a refused path from damaging the stored one.
 */
#include "module/support/path_block.h"

#include <cstring>

#include "module/support/host_suite.h"
#include "module/support/module_heap.h"

namespace vk {

PathBlock* NewPathBlock() {
    auto* block = static_cast<PathBlock*>(HeapAllocate(sizeof(PathBlock)));
    std::memset(block, 0, sizeof(PathBlock));
    return block;
}

void DeletePathBlock(PathBlock* block) { HeapFree(block); }

PathRefusal StorePath(PathBlock& block, std::string_view path) {
    // Tested before the size, so a path that is too long and also holds a NUL is reported as
    // HoldsNul.
    if (path.find('\0') != std::string_view::npos) return PathRefusal::HoldsNul;
    if (path.size() >= kPathBlockSize) return PathRefusal::TooLong;
    std::memcpy(block.text, path.data(), path.size());
    block.text[path.size()] = '\0';
    return PathRefusal::None;
}

bool StorePathOrTell(InData* in, OutData* out, PathBlock& block, std::string_view path) {
    switch (StorePath(block, path)) {
        case PathRefusal::None:
            return true;
        case PathRefusal::HoldsNul:
            ShowMessage(in, out, kPathHasNulText);
            return false;
        case PathRefusal::TooLong:
            ShowMessage(in, out, kPathTooLongText);
            return false;
    }
    // The switch returns for each enumerator; this satisfies the compiler for other values.
    return false;
}

}  // namespace vk
