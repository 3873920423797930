// The fitting rule: a source rectangle enlarged by powers of two and reduced
// as far as the bounds demand, its aspect kept.
#pragma once

#include "module/host/contract.h"

namespace vk {

void FitRect(const Rect* source, const Rect* bounds, Rect* result);

}  // namespace vk
