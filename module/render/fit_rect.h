// The fitting rule: a source rectangle enlarged by powers of two and reduced
// as far as the bounds demand, its aspect kept.
#pragma once

#include "module/host/contract.h"

namespace vk {

// Worked in 64-bit arithmetic. Returns false, leaving *result as it was, when
// the result cannot be held in a Rect or the source has a negative size;
// otherwise the result equals that of the 32-bit rule wherever the 32-bit
// products do not overflow. A source of width or height 0 gives the bounds.
bool FitRect(const Rect* source, const Rect* bounds, Rect* result);

}  // namespace vk
