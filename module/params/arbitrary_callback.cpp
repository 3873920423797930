#include "module/params/arbitrary_callback.h"

namespace vk {

int32_t ArbitraryCallback(ArbCallbackRecord*) { return kErrNone; }

}  // namespace vk
