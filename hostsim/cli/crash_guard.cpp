/*
 * Hooks crashes and stop requests of the whole process so that temporaries are removed before it
 * ends. InstallCrashGuard registers the handlers; a crash handler passes a cause to ReportCrash,
 * which cleans up and prints through Say, and then ends the process without running destructors or
 * exit handlers. InsideModule keeps a per-thread name by which ReportCrash tells a crash in the
 * module from one in the tool.
 */
#include "hostsim/cli/crash_guard.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "hostsim/cli/exit_codes.h"
#include "hostsim/cli/output_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace varnelhost {
namespace {

// Null outside the module. Being thread-local, it names what the crashing thread was rendering,
// not what another thread was.
thread_local const char* tInside = nullptr;
// The first crashing thread reports; any other waits for the process to end.
std::atomic_flag gReporting = ATOMIC_FLAG_INIT;

// Writes text to stderr with nothing that allocates or locks.
void Say(const char* text) {
#if defined(_WIN32)
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &wrote, nullptr);
#else
    size_t left = std::strlen(text);
    while (left > 0) {
        // write may take part of the text, so the loop goes on from where it stopped; an error
        // ends it.
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
#endif
}

void ReportCrash(const char* cause) {
    if (gReporting.test_and_set()) {
        for (;;) {
#if defined(_WIN32)
            Sleep(1000);
#else
            pause();
#endif
        }
    }
    // Done before printing, so the temporaries are gone even if the write to stderr stalls.
    RemovePendingTemporaries();
    if (tInside != nullptr) {
        Say("varnel-host: the module crashed (");
        Say(cause);
        Say(") rendering ");
        Say(tInside);
        Say("\n");
    } else {
        Say("varnel-host: crashed (");
        Say(cause);
        Say(")\n");
    }
}

#if defined(_WIN32)
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
    const DWORD code = info != nullptr && info->ExceptionRecord != nullptr ? info->ExceptionRecord->ExceptionCode : 0;
    ReportCrash(code == EXCEPTION_ACCESS_VIOLATION     ? "access violation"
                : code == EXCEPTION_STACK_OVERFLOW     ? "stack overflow"
                : code == EXCEPTION_ILLEGAL_INSTRUCTION ? "illegal instruction"
                : code == EXCEPTION_INT_DIVIDE_BY_ZERO ? "division by zero"
                                                       : "unhandled exception");
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Windows calls this on a separate thread for Ctrl+C, a closing console and similar events.
BOOL WINAPI OnConsoleStop(DWORD) {
    RemovePendingTemporaries();
    return FALSE;  // the default handler ends the process
}
#else
void OnCrash(int signal) {
    ReportCrash(signal == SIGSEGV  ? "segmentation fault"
                : signal == SIGBUS ? "bus error"
                : signal == SIGILL ? "illegal instruction"
                : signal == SIGFPE ? "arithmetic fault"
                                   : "aborted");
    _exit(kExitCrash);
}

void OnStop(int signal) {
    RemovePendingTemporaries();
    // SIGINT, which is 2, gives 130.
    _exit(128 + signal);
}
#endif

}  // namespace

void InstallCrashGuard() {
#if defined(_WIN32)
    SetUnhandledExceptionFilter(&OnUnhandled);
    SetConsoleCtrlHandler(&OnConsoleStop, TRUE);
    // abort does not pass through the unhandled-exception filter, so it needs a handler of its
    // own.
    signal(SIGABRT, [](int) {
        ReportCrash("aborted");
        TerminateProcess(GetCurrentProcess(), kExitCrash);
    });
#else
    struct sigaction crash {};
    crash.sa_handler = &OnCrash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_NODEFER;
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(s, &crash, nullptr);
    struct sigaction stop {};
    stop.sa_handler = &OnStop;
    sigemptyset(&stop.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
#endif
}

// The outer name is saved so that nested scopes restore it; they must end in reverse order on the
// thread that opened them.
InsideModule::InsideModule(const char* what) : previous_(tInside) { tInside = what; }
InsideModule::~InsideModule() { tInside = previous_; }

}  // namespace varnelhost
