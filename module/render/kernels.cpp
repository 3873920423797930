#include "module/render/kernels.h"

namespace vk {

void CompositeMatteAlpha(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t, uint32_t, const uint8_t*, int32_t,
                         bool) {}
void CompositeMatteLuma(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t, uint32_t, const uint8_t*, int32_t,
                        const uint8_t*, bool) {}

}  // namespace vk
