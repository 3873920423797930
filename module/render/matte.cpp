#include "module/render/matte.h"

namespace vk {

int32_t AcquireMatte(InData*, OutData*, ParamDef**, const char*, EffectWorld*) { return kErrNone; }

}  // namespace vk
