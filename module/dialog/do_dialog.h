// The options dialog: lets the user choose the matte image.
#pragma once

#include "module/host/contract.h"

namespace vk {

int32_t DoDialog(InData* in, OutData* out, ParamDef** params);

}  // namespace vk
