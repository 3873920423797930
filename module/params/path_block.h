// PathBlock: the matte path parameter's value, 260 bytes of NUL-terminated
// 8-bit text, allocated and released by the module's own heap.
#pragma once

#include "module/host/contract.h"

namespace vk {

struct PathBlock {
    char text[kPathBlockSize];
};
static_assert(sizeof(PathBlock) == kPathBlockSize);

}  // namespace vk
