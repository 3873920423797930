// The host's side of the options dialog and of the host libraries the
// module's dialog links: the user's scripted answers, the balance of what the
// libraries hand out, and their faults (the allocator's refusals, a failing
// modal run) routed to the running instance's Faults under the names
// "SmallBlockAllocator::Allocate" and "OS_FileOpenDialog::RunModal".
#pragma once

#include <cstdint>
#include <string>

namespace hostsim {

class Instance;

class DialogHost {
public:
    explicit DialogHost(Instance& owner) : owner_(owner) {}
    // Adds the host libraries' counters to the balance (hostAllocBlocks,
    // hostAllocBytes, hostAllocMisuse, hostDialogs) and routes their faults.
    void Install();

    // Scripts the dialog to accept utf8Path, then sends kCmdDoDialog.
    int32_t ChooseMatte(const std::string& utf8Path);
    // Scripts the dialog to be cancelled, then sends kCmdDoDialog.
    int32_t CancelDialog();
    // Sends kCmdDoDialog with whatever the dialog has been scripted with.
    int32_t RunDialog();

    // Puts the host libraries back as a new session finds them: no scripted
    // answers, no dialog record, a main window, no translations.
    static void ResetHostLibraries();

private:
    Instance& owner_;
};

}  // namespace hostsim
