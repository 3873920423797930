// The host's native file-open dialog.
//
// OS_FileDialog and OS_NavigationDialog hold no data of their own, so both sit
// at the dialog's own address; their operations work on the concrete dialog.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlibs/tarnbase/file.h"
#include "hostlibs/tarnbase/flags.h"
#include "hostlibs/tarnbase/host_utf16_string.h"
#include "hostlibs/tarnview/file_dialog_filter_info.h"
#include "hostlibs/tarnview/tarnview_api.h"
#include "hostlibs/tarnview/ui_node.h"

namespace tarnview::dialogs {

class OS_FileOpenDialog;

class TARNVIEW_API OS_FileDialog {
public:
    // The file the user accepted in the last modal run; an empty file otherwise.
    tarnbase::filesupport::File GetFile() const;

protected:
    OS_FileDialog() = default;
    ~OS_FileDialog() = default;
};

class TARNVIEW_API OS_NavigationDialog {
public:
    // The dialog keeps its own copy of the title.
    void SetWindowTitle(const HostUtf16String& title);

protected:
    OS_NavigationDialog() = default;
    ~OS_NavigationDialog() = default;
};

class TARNVIEW_API OS_FileOpenDialog : public OS_FileDialog, public OS_NavigationDialog {
public:
    // Result of the last modal run: 1 when the user accepted a file, 0 when
    // cancelled, 0 before any run. The dialog's first data member.
    int32_t result = 0;

    // parent may be null. options: reserved, 0. flags: option bits.
    OS_FileOpenDialog(ui::UI_Node* parent, const std::vector<FileDialogFilterInfo>& filters, uint64_t options,
                      const tarnbase::utility::Flags<unsigned long>& flags);
    virtual ~OS_FileOpenDialog();
    OS_FileOpenDialog(const OS_FileOpenDialog&) = delete;
    OS_FileOpenDialog& operator=(const OS_FileOpenDialog&) = delete;

    // Shows the dialog and returns when the user has closed it, with result set.
    virtual void RunModal();

private:
    friend class OS_FileDialog;
    friend class OS_NavigationDialog;

    ui::UI_Node* parent_;
    std::vector<FileDialogFilterInfo> filters_;
    uint64_t options_;
    unsigned long flags_;
    HostUtf16String title_;
    bool titleSet_ = false;
    tarnbase::filesupport::File file_;
};

}  // namespace tarnview::dialogs
