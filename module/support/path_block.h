// PathBlock: the matte path parameter's value, 260 bytes of NUL-terminated
// 8-bit text, allocated and released by the module's own heap.
#pragma once

#include <string_view>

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

// Why a text was not stored.
enum class PathRefusal { None, TooLong, HoldsNul };

// Copies the path and its NUL into the block. Refuses, leaving the block as
// it was, a path that does not fit 259 bytes, or that holds a NUL (only a
// part of it would be kept, naming another file).
PathRefusal StorePath(PathBlock& block, std::string_view path);

// StorePath, and on a refusal the user told why (result kErrNone all the
// same). True when the path was stored.
bool StorePathOrTell(InData* in, OutData* out, PathBlock& block, std::string_view path);

inline constexpr char kPathTooLongText[] = "The matte image path is longer than 259 bytes; it was not used.";
inline constexpr char kPathHasNulText[] = "The matte image path holds a NUL byte; it was not used.";

}  // namespace vk
