// Parameter setup: describes the effect's parameters to the host.
#pragma once

#include "module/host/contract.h"

namespace vk {

int32_t ParamsSetup(InData* in, OutData* out);

}  // namespace vk
