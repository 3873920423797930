// What varnel-host does when it is stopped from outside or crashes: a crash
// (in the module or in the tool) writes one line on stderr naming the frame
// being rendered and exits with kExitCrash; an interrupt or termination
// exits 128 + the signal. Either way the temporaries of unfinished writes are
// removed first. Broken pipes and file-size limits become write errors
// instead of ending the process.
#pragma once

#include <cstdint>

namespace varnelhost {

void InstallCrashGuard();

// While one lives, a crash on this thread is reported as the module's,
// rendering `what` (a NUL-terminated name that outlives the scope).
class InsideModule {
public:
    explicit InsideModule(const char* what);
    ~InsideModule();
    InsideModule(const InsideModule&) = delete;
    InsideModule& operator=(const InsideModule&) = delete;

private:
    const char* previous_;
};

}  // namespace varnelhost
