#include "module/dialog/do_dialog.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostlibs/brio/string_utils.h"
#include "hostlibs/tarnbase/file.h"
#include "hostlibs/tarnbase/flags.h"
#include "hostlibs/tarnbase/host_utf16_string.h"
#include "hostlibs/tarnbase/localizer.h"
#include "hostlibs/tarndesk/top_level_window.h"
#include "hostlibs/tarnview/file_dialog_filter_info.h"
#include "hostlibs/tarnview/os_file_open_dialog.h"
#include "module/support/held_suite.h"
#include "module/support/module_heap.h"
#include "module/support/path_block.h"
#include "module/support/registered_path.h"

namespace vk {
namespace {

inline constexpr char kDialogCaptionKey[] =
    "$$$/Orrery/KVFilters/KVVarnelKey/kStrDialogCaption=Select a Matte Image";
inline constexpr unsigned long kDialogFlags = 4;
inline constexpr int32_t kDialogAccepted = 1;

void RegisterPath(InData* in, OutData* out, const PathBlock& block) {
    const HeldSuite<FileRegistrationSuite1> suite(in, out);
    if (!suite) return;
    (void)suite->registerFile(in->effectRef, in->basicSuite, kFileRegistrationKey, block.text, 0, 0, 0);
}

// One filter text of the "Halden File Suite" (sizeSlot/textSlot name the
// first or the second pair of operations), in UTF-16; empty when the suite or
// an operation fails. The buffer goes before the suite on every path.
HostUtf16String FetchFilterText(InData* in, OutData* out, FilterTextSizeFn HaldenFileSuite2::*sizeSlot,
                                FilterTextFn HaldenFileSuite2::*textSlot) {
    HostUtf16String result;
    const HeldSuite<HaldenFileSuite2> suite(in, out);
    if (!suite) return result;
    uint32_t size = 0;
    if ((suite.get()->*sizeSlot)(0, &size) != kErrNone || size == 0) return result;
    const HeapText buffer(static_cast<char*>(HeapAllocate(size)));
    if ((suite.get()->*textSlot)(0, size, buffer.get()) != kErrNone) return result;
    // Read no further than the reported size, whether or not a NUL ends the text there.
    std::string text(buffer.get(), strnlen(buffer.get(), size));
    HostUtf16String converted = Brio::StringUtils::CodePageMultiByteToUnicode16(text);
    result = std::move(converted);
    return result;
}

// The host localizer's text for a "$$$/...=default" key.
HostUtf16String LocalizeKey(const char* key) {
    tarnbase::config::Localizer* localizer = tarnbase::config::Localizer::Get();
    return localizer->Localize(key, nullptr, 0);
}

}  // namespace

int32_t DoDialog(InData* in, OutData* out, ParamDef** params) {
    if (params == nullptr || params[kParamMattePath] == nullptr) return kErrNone;
    ParamDef& pathParam = *params[kParamMattePath];
    auto* block = static_cast<PathBlock*>(pathParam.u.arb.value);
    if (block == nullptr) return kErrNone;

    // Also when the stored text is empty.
    RefreshFromRegistration(in, out, *block, UnendedRegistration::Tell);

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
        const bool stored = StorePathOrTell(in, out, *block, path);
        if (stored) pathParam.changeFlags |= kChangeFlagChanged;
        std::string().swap(path);
        if (stored) RegisterPath(in, out, *block);
    }
    return kErrNone;
}

}  // namespace vk
