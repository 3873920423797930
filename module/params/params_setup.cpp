#include "module/params/params_setup.h"

namespace vk {

int32_t ParamsSetup(InData*, OutData*) { return kErrNone; }

}  // namespace vk
