// Host-side control of the native file-open dialog (tarnview): scripted
// answers, and what the dialogs were given. The module never calls this.
//
// Each RunModal takes the next scripted answer. With none left it shows the
// system's own dialog when interactive mode is on (Windows), and otherwise
// answers as if the user had cancelled.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostlibs/tarnview/tarnview_api.h"

namespace tarnview::control {

enum class AnswerKind {
    Accept,      // the user accepts path (UTF-8); result 1
    Result,      // the run ends with this result and no file (0 cancel, 2 closed...)
};

struct Answer {
    AnswerKind kind = AnswerKind::Result;
    std::string path;    // Accept
    int32_t result = 0;  // Result
};

TARNVIEW_API void QueueAccept(const std::string& utf8Path);
TARNVIEW_API void QueueCancel();
TARNVIEW_API void QueueAnswer(const Answer& answer);
TARNVIEW_API size_t PendingAnswers();

// What a dialog was given, as its modal run saw it (texts in UTF-8).
struct DialogRecord {
    const void* parent = nullptr;                    // the UI_Node, null without parent
    std::vector<std::array<std::string, 3>> filters;  // description, patterns, default extension
    uint64_t options = 0;
    unsigned long flags = 0;
    bool titleSet = false;
    std::string title;
    int32_t result = 0;
    int64_t hostBlocksAtRun = 0;  // live SmallBlockAllocator blocks when the modal run began
};

struct DialogCounts {
    int64_t constructed = 0;
    int64_t live = 0;      // constructed minus destroyed
    int64_t modalRuns = 0;
};

TARNVIEW_API DialogCounts Dialogs();
// The last modal run's record; a default record before any.
TARNVIEW_API DialogRecord LastDialog();

// Windows: with no scripted answer left, show the system's file-open dialog.
TARNVIEW_API void SetInteractive(bool on);

// Asked when a modal run begins, before the script: 0 lets it run; an
// out-of-memory answer (1) makes RunModal throw std::bad_alloc, any other
// (2) std::runtime_error. The host's fault injection lives behind it.
enum class RunFault : int { None = 0, OutOfMemory = 1, Failure = 2 };
using RunModalHook = RunFault (*)();
TARNVIEW_API void SetRunModalHook(RunModalHook hook);

// Drops the script and the record, and zeroes the counts of modal runs
// (live dialogs stay counted).
TARNVIEW_API void ResetDialogs();

}  // namespace tarnview::control
