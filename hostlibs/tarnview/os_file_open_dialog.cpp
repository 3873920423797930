/*
 * Runs file-open dialogs from a queue of scripted answers, with the system dialog as an optional
 * fallback. Dialog objects hold their own inputs and outcome, while the script, counts, last
 * record and interactive switch are shared and guarded by one mutex. A modal run asks the fault
 * hook, records its inputs, takes an answer, sets file and result, and then publishes the record
 * for LastDialog.
 */
#include "hostlibs/tarnview/os_file_open_dialog.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "hostlibs/common/utf.h"
#include "hostlibs/control/allocator_control.h"
#include "hostlibs/control/dialog_control.h"
#include "hostlibs/tarnview/system_dialog.h"

namespace tarnview {
namespace {

struct DialogState {
    std::mutex mutex;
    std::deque<control::Answer> script;
    // Atomic because RunModal reads it without holding the mutex.
    std::atomic<control::RunModalHook> hook{nullptr};
    control::DialogRecord last;
    control::DialogCounts counts;
    bool interactive = false;
};

DialogState& State() {
    static DialogState state;
    return state;
}

std::string Utf8(const HostUtf16String& text) { return hostlibs_detail::Utf16ToUtf8(text); }

}  // namespace

namespace dialogs {

tarnbase::filesupport::File OS_FileDialog::GetFile() const {
    // The downcast is valid only because the object is an OS_FileOpenDialog; another class derived
    // from this base would break it.
    return static_cast<const OS_FileOpenDialog*>(this)->file_;
}

void OS_NavigationDialog::SetWindowTitle(const HostUtf16String& title) {
    auto* dialog = static_cast<OS_FileOpenDialog*>(this);
    dialog->title_ = title;
    dialog->titleSet_ = true;
}

OS_FileOpenDialog::OS_FileOpenDialog(ui::UI_Node* parent, const std::vector<FileDialogFilterInfo>& filters,
                                     uint64_t options, const tarnbase::utility::Flags<unsigned long>& flags)
    : parent_(parent), filters_(filters), options_(options), flags_(flags.Value()) {
    // Counted after the members are built, so a constructor that throws while copying the filters
    // leaves the counts unchanged, and no destructor runs to lower them.
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    ++s.counts.constructed;
    ++s.counts.live;
}

OS_FileOpenDialog::~OS_FileOpenDialog() {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    --s.counts.live;
}

void OS_FileOpenDialog::RunModal() {
    // The hook comes before any change, so a run it makes throw uses up no scripted answer, is not
    // counted, and leaves the previous file, result and record in place.
    if (const control::RunModalHook hook = State().hook.load()) {
        switch (hook()) {
            case control::RunFault::None:
                break;
            case control::RunFault::OutOfMemory:
                throw std::bad_alloc();
            case control::RunFault::Failure:
                throw std::runtime_error("file dialog failed");
        }
    }
    control::DialogRecord record;
    // Taken before the answer's path is converted, so it leaves out blocks this run allocates for
    // the chosen file.
    record.hostBlocksAtRun = tarnbase::control::Allocator().liveBlocks;
    record.parent = parent_;
    for (const FileDialogFilterInfo& f : filters_) {
        record.filters.push_back({Utf8(f.description), Utf8(f.patterns), Utf8(f.defaultExtension)});
    }
    record.options = options_;
    record.flags = flags_;
    record.titleSet = titleSet_;
    record.title = Utf8(title_);

    std::optional<control::Answer> answer;
    bool interactive = false;
    {
        // The lock covers only taking the answer and the switch. Held any longer, it would block
        // every other dialog call while the system dialog waits for the user.
        DialogState& s = State();
        std::lock_guard lock(s.mutex);
        ++s.counts.modalRuns;
        if (!s.script.empty()) {
            answer = std::move(s.script.front());
            s.script.pop_front();
        }
        interactive = s.interactive;
    }

    // Clears the previous outcome first, so a dialog run again and then cancelled does not still
    // report the earlier file.
    file_ = tarnbase::filesupport::File();
    result = 0;
    if (answer) {
        switch (answer->kind) {
            case control::AnswerKind::Accept:
                // The conversion allocates from the host allocator and may throw std::bad_alloc;
                // by then the answer is used up and the run counted, but LastDialog keeps the
                // earlier record.
                file_ = tarnbase::filesupport::File(hostlibs_detail::Utf8ToUtf16<HostUtf16String>(answer->path));
                result = 1;
                break;
            case control::AnswerKind::Result:
                result = answer->result;
                break;
        }
    } else if (interactive) {
        HostUtf16String chosen;
        if (detail::ShowSystemOpenDialog(record.title, filters_, chosen)) {
            file_ = tarnbase::filesupport::File(std::move(chosen));
            result = 1;
        }
    }
    record.result = result;
    // Locked a second time to publish; when runs overlap on several threads, the one that finishes
    // last is the one LastDialog returns.
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    s.last = std::move(record);
}

}  // namespace dialogs

namespace control {

void QueueAnswer(const Answer& answer) {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    s.script.push_back(answer);
}

void SetRunModalHook(RunModalHook hook) { State().hook.store(hook); }

// RunModal sets result 1 for Accept by itself and does not read the 1 given here.
void QueueAccept(const std::string& utf8Path) { QueueAnswer(Answer{AnswerKind::Accept, utf8Path, 1}); }
void QueueCancel() { QueueAnswer(Answer{AnswerKind::Result, {}, 0}); }

size_t PendingAnswers() {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.script.size();
}

DialogCounts Dialogs() {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.counts;
}

DialogRecord LastDialog() {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.last;
}

void SetInteractive(bool on) {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    s.interactive = on;
}

void ResetDialogs() {
    DialogState& s = State();
    std::lock_guard lock(s.mutex);
    s.script.clear();
    s.last = DialogRecord{};
    // Keeps constructed minus destroyed equal to live: after 5 constructed and 3 destroyed, both
    // counts become 2. The hook and the interactive switch are not reset.
    s.counts.constructed = s.counts.live;
    s.counts.modalRuns = 0;
}

}  // namespace control
}  // namespace tarnview
