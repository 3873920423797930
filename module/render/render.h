// The render command: one output frame from the input layer.
#pragma once

#include "module/host/contract.h"

namespace vk {

int32_t Render(InData* in, OutData* out, ParamDef** params, EffectWorld* output);

}  // namespace vk
