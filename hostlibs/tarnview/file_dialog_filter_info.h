// One file-type filter of a file dialog.
#pragma once

#include "hostlibs/tarnbase/host_utf16_string.h"

namespace tarnview::dialogs {

struct FileDialogFilterInfo {
    HostUtf16String description;       // shown to the user, e.g. "Image files"
    HostUtf16String patterns;          // ';'-separated, e.g. "*.png;*.jpg"
    HostUtf16String defaultExtension;  // appended by save dialogs; empty for open
};
static_assert(sizeof(FileDialogFilterInfo) == 3 * sizeof(HostUtf16String));

}  // namespace tarnview::dialogs
