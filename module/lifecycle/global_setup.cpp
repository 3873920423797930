#include "module/lifecycle/global_setup.h"

namespace vk {

int32_t GlobalSetup(InData*, OutData*) { return kErrNone; }
int32_t GlobalSetdown(InData*, OutData*) { return kErrNone; }

}  // namespace vk
