// The options dialog: lets the user choose the matte image.
#pragma once

#include "module/host/contract.h"

namespace vk {

// Refreshes the stored path from the host's file registration, shows the
// host's file-open dialog and, when the user accepts a file, stores its path,
// marks the path parameter changed and registers the file under "Varnel".
// Always kErrNone; exceptions of the host libraries pass on, with everything
// made so far released.
int32_t DoDialog(InData* in, OutData* out, ParamDef** params);

}  // namespace vk
