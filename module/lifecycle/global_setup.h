// Global setup and setdown: the state that lives as long as the module is loaded.
#pragma once

#include "module/host/contract.h"

namespace vk {

int32_t GlobalSetup(InData* in, OutData* out);
int32_t GlobalSetdown(InData* in, OutData* out);

}  // namespace vk
