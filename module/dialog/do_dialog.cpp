#include "module/dialog/do_dialog.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostlibs/brio/string_utils.h"
#include "hostlibs/tarnbase/file.h"
#include "hostlibs/tarnbase/flags.h"
#include "hostlibs/tarnbase/localizer.h"
#include "hostlibs/tarndesk/top_level_window.h"
#include "hostlibs/tarnview/file_dialog_filter_info.h"
#include "hostlibs/tarnview/os_file_open_dialog.h"
#include "module/dialog/held_suite.h"
#include "module/entry/host_suite.h"
#include "module/params/path_block.h"

namespace vk {
namespace {

using RegistrationSuite = HeldSuite<FileRegistrationSuite1>;

// Copies the path and its NUL into the block. Refuses, and tells the user, a
// path that does not fit 259 bytes, or that holds a NUL (only a part of it
// would be kept, naming another file).
bool StorePath(InData* in, OutData* out, PathBlock& block, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        ShowMessage(in, out, kPathHasNulText);
        return false;
    }
    if (path.size() >= kPathBlockSize) {
        ShowMessage(in, out, kPathTooLongText);
        return false;
    }
    std::memcpy(block.text, path.data(), path.size());
    block.text[path.size()] = '\0';
    return true;
}

// Replaces the stored path by the one the host's file registration knows
// under "Varnel", when it knows one.
void RefreshFromRegistration(InData* in, OutData* out, PathBlock& block) {
    RegistrationSuite suite(in, out, kFileRegistrationSuiteName, kFileRegistrationSuiteVersion);
    if (!suite) return;
    char registered[kPathBlockSize] = {};
    const int32_t err = suite->getRegisteredPath(in->effectRef, in->basicSuite, kFileRegistrationKey, registered,
                                                 int32_t(sizeof registered));
    if (err == kErrNone) {
        // A path that does not end within the buffer is not a path we can keep.
        (void)StorePath(in, out, block, std::string_view(registered, strnlen(registered, sizeof registered)));
    }
}

void RegisterPath(InData* in, OutData* out, const PathBlock& block) {
    RegistrationSuite suite(in, out, kFileRegistrationSuiteName, kFileRegistrationSuiteVersion);
    if (!suite) return;
    (void)suite->registerFile(in->effectRef, in->basicSuite, kFileRegistrationKey, block.text, 0, 0, 0);
}

}  // namespace

HostUtf16String FetchFilterText(InData* in, OutData* out, FilterTextSizeFn HaldenFileSuite2::*sizeSlot,
                                FilterTextFn HaldenFileSuite2::*textSlot) {
    HostUtf16String result;
    HeldSuite<HaldenFileSuite2> suite(in, out, kHaldenFileSuiteName, kHaldenFileSuiteVersion);
    if (!suite) return result;
    uint32_t size = 0;
    if ((suite.get()->*sizeSlot)(0, &size) != kErrNone || size == 0) return result;
    std::unique_ptr<char[]> buffer(new char[size]);
    if ((suite.get()->*textSlot)(0, size, buffer.get()) != kErrNone) return result;
    {
        // Read no further than the reported size, whether or not a NUL ends the text there.
        std::string text(buffer.get(), strnlen(buffer.get(), size));
        HostUtf16String converted = Brio::StringUtils::CodePageMultiByteToUnicode16(text);
        result = std::move(converted);
    }
    buffer.reset();
    suite.Release();
    return result;
}

HostUtf16String LocalizeKey(const char* key) {
    tarnbase::config::Localizer* localizer = tarnbase::config::Localizer::Get();
    return localizer->Localize(key, nullptr, 0);
}

int32_t DoDialog(InData* in, OutData* out, ParamDef** params) {
    if (params == nullptr || params[kParamMattePath] == nullptr) return kErrNone;
    ParamDef& pathParam = *params[kParamMattePath];
    auto* block = static_cast<PathBlock*>(pathParam.u.arb.value);
    if (block == nullptr) return kErrNone;

    RefreshFromRegistration(in, out, *block);

    // Declared before the record so that the record goes first at the end:
    // dialog, record, list.
    std::vector<tarnview::dialogs::FileDialogFilterInfo> filters;
    tarnview::dialogs::FileDialogFilterInfo filter;
    filter.description =
        FetchFilterText(in, out, &HaldenFileSuite2::getFirstFilterTextSize, &HaldenFileSuite2::getFirstFilterText);
    filter.patterns = FetchFilterText(in, out, &HaldenFileSuite2::getSecondFilterTextSize,
                                      &HaldenFileSuite2::getSecondFilterText);
    filters.push_back(filter);

    const tarnbase::utility::Flags<unsigned long> flags(kDialogFlags);
    tarndesk::workspace::TopLevelWindow* window = tarndesk::workspace::WorkspaceUtils::FindMainTopLevelWindow();
    tarnview::ui::UI_Node* parent = window;  // its UI_Node base; null stays null

    tarnview::dialogs::OS_FileOpenDialog dialog(parent, filters, 0, flags);
    {
        const HostUtf16String caption = LocalizeKey(kDialogCaptionKey);
        dialog.SetWindowTitle(caption);
    }
    dialog.RunModal();

    if (dialog.result == kDialogAccepted) {
        std::string path;
        {
            const tarnbase::filesupport::File file = dialog.GetFile();
            const HostUtf16String fullPath = file.FullPath();
            path = Brio::MakeStdString(fullPath);
        }
        const bool stored = StorePath(in, out, *block, path);
        if (stored) pathParam.changeFlags |= kChangeFlagChanged;
        std::string().swap(path);
        if (stored) RegisterPath(in, out, *block);
    }
    return kErrNone;
}

}  // namespace vk
