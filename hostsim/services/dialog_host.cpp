/*
 * Connects the host libraries, whose hooks and counters are shared by the whole process, to single
 * effect instances. Install points the allocation and modal-run hooks at the two functions here,
 * which find the calling thread's current instance and ask Serve for a fault, and adds probes on
 * the library counters to the owner's balance. ChooseMatte and CancelDialog queue the user's
 * answer before RunDialog sends the command.
 */
#include "hostsim/services/dialog_host.h"

#include "hostlibs/control/allocator_control.h"
#include "hostlibs/control/dialog_control.h"
#include "hostlibs/control/localizer_control.h"
#include "hostlibs/control/workspace_control.h"
#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"

namespace hostsim {
namespace {

// The host libraries are the process's; their faults belong to the instance
// whose command is running on the calling thread, if any.
bool RefuseAllocation(std::size_t bytes) {
    Instance* instance = CurrentInstance();
    if (instance == nullptr) return false;
    // Whatever its code, a fault becomes 1 and so true, which refuses the allocation; the code
    // itself goes no further.
    return Serve(*instance, "SmallBlockAllocator::Allocate", [&] { return Args{ArgInt(int64_t(bytes))}; }, bytes,
                 [](ServiceCall& call) { return call.Fault() ? 1 : 0; }) != 0;
}

tarnview::control::RunFault FailRun() {
    Instance* instance = CurrentInstance();
    if (instance == nullptr) return tarnview::control::RunFault::None;
    // A fault code of 0 counts as no fault here, since value_or maps a missing one to 0 as well.
    const int32_t code = Serve(*instance, "OS_FileOpenDialog::RunModal", [] { return Args{}; },
                               [](ServiceCall& call) { return call.Fault().value_or(0); });
    if (code == 0) return tarnview::control::RunFault::None;
    return code == vk::kErrOutOfMemory ? tarnview::control::RunFault::OutOfMemory
                                       : tarnview::control::RunFault::Failure;
}

}  // namespace

void DialogHost::Install() {
    tarnbase::control::SetAllocationHook(&RefuseAllocation);
    tarnview::control::SetRunModalHook(&FailRun);
    Balance& balance = owner_.balance();
    // The probes capture nothing and read the counters when called, so they show the whole
    // process, not this instance alone.
    balance.AddProbe("hostAllocBlocks", [] { return tarnbase::control::Allocator().liveBlocks; });
    balance.AddProbe("hostAllocBytes", [] { return tarnbase::control::Allocator().liveBytes; });
    balance.AddProbe("hostAllocMisuse", [] { return tarnbase::control::Allocator().misuse; });
    balance.AddProbe("hostDialogs", [] { return tarnview::control::Dialogs().live; });
}

int32_t DialogHost::ChooseMatte(const std::string& utf8Path) {
    tarnview::control::QueueAccept(utf8Path);
    return RunDialog();
}

int32_t DialogHost::CancelDialog() {
    tarnview::control::QueueCancel();
    return RunDialog();
}

int32_t DialogHost::RunDialog() { return owner_.Call(vk::kCmdDoDialog); }

void DialogHost::ResetHostLibraries() {
    tarnview::control::ResetDialogs();
    tarnview::control::SetInteractive(false);
    tarndesk::control::SetMainWindowPresent(true);
    tarnbase::control::ClearTranslations();
}

}  // namespace hostsim
