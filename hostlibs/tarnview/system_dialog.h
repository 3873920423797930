// The system's own file-open dialog, for interactive use (Windows only).
#pragma once

#include <string>
#include <vector>

#include "hostlibs/tarnbase/host_utf16_string.h"
#include "hostlibs/tarnview/file_dialog_filter_info.h"

namespace tarnview::detail {

// Shows the dialog with the title (UTF-8) and filters; true and the chosen
// path when the user accepted a file. Elsewhere always false.
bool ShowSystemOpenDialog(const std::string& title, const std::vector<dialogs::FileDialogFilterInfo>& filters,
                          HostUtf16String& chosen);

}  // namespace tarnview::detail
