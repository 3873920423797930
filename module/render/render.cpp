#include "module/render/render.h"

namespace vk {

int32_t Render(InData*, OutData*, ParamDef**, EffectWorld*) { return kErrNone; }

}  // namespace vk
