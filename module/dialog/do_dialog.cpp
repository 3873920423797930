#include "module/dialog/do_dialog.h"

namespace vk {

int32_t DoDialog(InData*, OutData*, ParamDef**) { return kErrNone; }

}  // namespace vk
