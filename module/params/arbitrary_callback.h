// The path parameter's data requests: new, dispose, copy, flat size, flatten, unflatten.
#pragma once

#include "module/host/contract.h"

namespace vk {

int32_t ArbitraryCallback(ArbCallbackRecord* extra);

}  // namespace vk
