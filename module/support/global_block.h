// GlobalBlock: the module's global state, in a 16-byte host handle from global
// setup to global setdown. Reached afresh through globalData at every use.
#pragma once

#include "module/host/contract.h"

namespace vk {

struct GlobalBlock {
    Handle lumaTable;            // 768-byte LumaTable; null only after a setup that did not get it
    StringTableRef stringTable;  // what OpenStringTable left in its reference
};
static_assert(sizeof(GlobalBlock) == 16);
static_assert(offsetof(GlobalBlock, lumaTable) == 0);
static_assert(offsetof(GlobalBlock, stringTable) == 8);

// The block behind a globalData handle, or null.
inline GlobalBlock* BlockOf(Handle globalData) {
    return globalData != nullptr ? static_cast<GlobalBlock*>(*globalData) : nullptr;
}

}  // namespace vk
