// Turning the matte path into a layer-sized host world.
#pragma once

#include "module/host/contract.h"

namespace vk {

// Fills *matte with a world of exactly the input layer's size, which the
// caller releases with DisposeWorld; on a non-zero result nothing is left.
int32_t AcquireMatte(InData* in, OutData* out, ParamDef** params, const char* path, EffectWorld* matte);

}  // namespace vk
