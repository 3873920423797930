#include "module/render/fit_rect.h"

namespace vk {

void FitRect(const Rect*, const Rect* bounds, Rect* result) { *result = *bounds; }

}  // namespace vk
