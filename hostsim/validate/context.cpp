/*
 * Runs one check in a child process and reports to the validator line by line over a private copy
 * of the original stdout. RunPart takes that channel, installs the crash handlers that write to
 * it, looks up the check, hands it a Context and turns the failure count into an exit code.
 * Ordinary reports are built by Context methods that hold mutex_ and go through Line. Crash
 * reports are built in a RawLine on the handler's stack and take no lock. Both paths end in
 * WriteRaw and share two globals, the channel and the watched journal.
 */
#include "hostsim/validate/context.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "hostsim/core/error.h"
#include "hostsim/core/journal.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/guarded.h"

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <ucontext.h>
#include <unistd.h>
#endif

namespace hostsim::validate {
namespace {

// How many journal entries a failure or a crash shows.
constexpr size_t kTail = 14;
// How many failures of one part are written out; the rest are counted.
constexpr size_t kShownFailures = 25;
// Runs are reported in steps of this many, so a crash still leaves a count.
constexpr uint64_t kRunReportStep = 200;

// The protocol channel and the watched journal, for the crash handlers too.
#if defined(_WIN32)
HANDLE gChannel = INVALID_HANDLE_VALUE;
#else
// Until TakeChannel runs this is not a valid descriptor, so write fails and WriteRaw gives up.
int gChannel = -1;
#endif
// Atomic because the crash handlers read it without mutex_. The pointer is borrowed: a journal has
// to stay alive until the watch is moved or cleared.
std::atomic<const Journal*> gWatched{nullptr};

// Loops because a pipe may take only part of the data in one call. On an error or a zero count the
// rest is dropped without a report.
void WriteRaw(const char* data, size_t size) {
#if defined(_WIN32)
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(gChannel, data, DWORD(size), &written, nullptr) || written == 0) return;
        data += written;
        size -= written;
    }
#else
    while (size > 0) {
        const ssize_t n = write(gChannel, data, size);
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
#endif
}

// A fixed-size line builder for the crash handlers: no allocation.
class RawLine {
public:
    RawLine& Text(const char* text) {
        // Filling stops at 766 characters, which leaves room for the newline that Send adds;
        // longer text is cut. Line breaks become spaces because one report must stay one line.
        while (*text != '\0' && at_ + 2 < sizeof buffer_) {
            const char c = *text++;
            buffer_[at_++] = (c == '\n' || c == '\r') ? ' ' : c;
        }
        return *this;
    }
    RawLine& Text(const std::string& text) {
        for (const char c : text) {
            if (at_ + 2 >= sizeof buffer_) break;
            // A std::string can hold a zero byte in its middle, so that is turned into a space as
            // well.
            buffer_[at_++] = (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
        }
        return *this;
    }
    RawLine& Number(int64_t value) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // Negating as unsigned also works for the smallest int64_t, whose positive counterpart
        // does not fit the signed type. For -42 this gives 42; the loop stores 2, then 4, and the
        // digits are read back in reverse after the sign.
        uint64_t v = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative && at_ + 2 < sizeof buffer_) buffer_[at_++] = '-';
        while (n > 0 && at_ + 2 < sizeof buffer_) buffer_[at_++] = digits[--n];
        return *this;
    }
    RawLine& Hex(uint64_t value) {
        Text("0x");
        char digits[16];
        int n = 0;
        // The body runs at least once, so zero still prints a digit: 0 gives 0x0 and 31 gives
        // 0x1f.
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && at_ + 2 < sizeof buffer_) buffer_[at_++] = digits[--n];
        return *this;
    }
    void Send() {
        // Needs no bounds check, because the appending methods stop while two bytes are still
        // free.
        buffer_[at_++] = '\n';
        WriteRaw(buffer_, at_);
        at_ = 0;
    }

private:
    char buffer_[768];
    size_t at_ = 0;
};

// An address no guarded buffer holds: near zero it is a null pointer's.
void DescribeAddress(RawLine& line, uint64_t address, bool write) {
    // Reading a field at offset 0x18 through a null pointer faults at 0x18, not at 0, so the whole
    // range below 0x10000 is described as a null pointer.
    if (address < 0x10000) line.Text(write ? ": a null pointer write at " : ": a null pointer access at ").Hex(address);
    else line.Text(write ? ": a write at " : ": an access at ").Hex(address);
}

// The last entries of the watched journal, written without allocating: the
// handlers run after the module has crashed, possibly inside the heap.
void SendJournalTail() {
    const Journal* journal = gWatched.load();
    if (journal == nullptr) return;
    const auto& entries = journal->Entries();
    const size_t count = entries.size();
    // With 20 entries the loop starts at 20 - 14 = 6 and sends entries 6 to 19, oldest first; with
    // 14 or fewer it starts at 0.
    for (size_t i = count > kTail ? count - kTail : 0; i < count; ++i) {
        const JournalEntry& e = entries[i];
        RawLine line;
        line.Text("J ").Text(e.name).Text("(");
        for (size_t a = 0; a < e.args.size(); ++a) {
            if (a != 0) line.Text(", ");
            line.Text(e.args[a]);
        }
        line.Text(") -> ").Number(e.result).Send();
    }
}

#if defined(_WIN32)

const char* ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned access";
        case EXCEPTION_IN_PAGE_ERROR: return "page error";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        default: return "exception";
    }
}

// Sends the C line before the journal tail, so the cause is already on the pipe if walking the
// journal faults in turn. A fault in a guarded buffer is described by DescribeFault; for other
// addresses DescribeAddress supplies the text.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    RawLine line;
    line.Text("C ").Text(ExceptionName(record->ExceptionCode)).Text(" (").Hex(record->ExceptionCode).Text(")");
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        // For an access violation the first parameter is 1 for a write and the second is the
        // address touched.
        const bool write = record->ExceptionInformation[0] == 1;
        char what[160];
        if (DescribeFault(uintptr_t(record->ExceptionInformation[1]), write, what, sizeof what)) {
            line.Text(": ").Text(what);
        } else {
            DescribeAddress(line, uint64_t(record->ExceptionInformation[1]), write);
        }
    }
    line.Send();
    SendJournalTail();
    // Ends the process at once with the exception code as its exit code, without running
    // destructors or exit handlers on damaged state.
    TerminateProcess(GetCurrentProcess(), UINT(record->ExceptionCode));
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int) {
    RawLine line;
    line.Text("C abort").Send();
    SendJournalTail();
    // Skips exit handlers and static destructors, and by not returning keeps abort from going on
    // with its own ending.
    _exit(3);
}

void InstallCrashHandlers() {
    // No dialog and no debugger: a crash ends the child with its code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&OnUnhandled);
    std::signal(SIGABRT, &OnAbort);
}

void TakeChannel() {
    // The protocol keeps the pipe the validator reads as stdout; the
    // module's own output goes to stderr from here on.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // The duplicate must exist before _dup2 below closes what descriptor 1 refers to; it keeps the
    // pipe open for the protocol.
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &gChannel, 0, FALSE, DUPLICATE_SAME_ACCESS);
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    // Text still buffered has to leave before the descriptor is switched, or it would come out on
    // stderr.
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
}

#else

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// Reports in the same order as the Windows handler: cause first, journal second. Only SIGSEGV and
// SIGBUS get an address, since for the other signals si_addr is not the address of a bad memory
// access.
void OnSignal(int signal, siginfo_t* info, void* context) {
    RawLine line;
    line.Text("C ").Text(SignalName(signal));
    if ((signal == SIGSEGV || signal == SIGBUS) && info != nullptr) {
        bool write = false;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code: the access was a write.
        if (context != nullptr) write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        (void)context;
#endif
        char what[160];
        if (DescribeFault(uintptr_t(info->si_addr), write, what, sizeof what)) {
            line.Text(": ").Text(what);
        } else {
            DescribeAddress(line, uint64_t(uintptr_t(info->si_addr)), write);
        }
    }
    line.Send();
    SendJournalTail();
    // SA_RESETHAND put the default action back: die of the same signal.
    raise(signal);
}

void InstallCrashHandlers() {
    // Its own stack, so that a stack overflow is reported too.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = &OnSignal;
    // SA_SIGINFO passes the fault address, SA_ONSTACK selects the stack set above, and
    // SA_RESETHAND makes the raise that ends OnSignal fatal instead of entering the handler again.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

void TakeChannel() {
    std::fflush(stdout);
    // The pipe is copied first, because dup2 then closes descriptor 1 and makes it a second name
    // for stderr.
    gChannel = dup(1);
    dup2(2, 1);
}

#endif

}  // namespace

Context::Context(PartRequest request) : request_(std::move(request)) {}

// The body runs before the members are destroyed, so a crash while module_ is released prints no
// journal entries.
Context::~Context() { gWatched.store(nullptr); }

LoadedModule& Context::Module() {
    if (module_ == nullptr) {
        try {
            // module_ is set only when Load returns, so after a failure it is still null and
            // another call tries again. Exceptions other than Error pass through to the caller.
            module_ = LoadedModule::Load(request_.module);
        } catch (const Error& e) {
            Fail("load", std::string("the module does not load: ") + e.what());
            throw PartAborted{};
        }
    }
    return *module_;
}

bool Context::Wants(std::string_view caseId) const { return request_.onlyCase.empty() || request_.onlyCase == caseId; }

// Takes no lock itself: the callers hold mutex_, which keeps lines from different threads apart
// and cannot be locked twice. Tabs are kept, because they separate the case from the text in S and
// F lines.
void Context::Line(char kind, std::string_view text) {
    std::string line(1, kind);
    line += ' ';
    for (const char c : text) line += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    line += '\n';
    WriteRaw(line.data(), line.size());
}

void Context::Step(std::string_view caseId, std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string line(caseId);
    line += '\t';
    line += text;
    Line('S', line);
}

// Picks the same window as SendJournalTail but returns strings of its own, which can be kept and
// given to Fail after the journal is gone.
std::vector<std::string> JournalTail(const Journal& journal) {
    std::vector<std::string> lines;
    const size_t count = journal.Entries().size();
    for (size_t i = count > kTail ? count - kTail : 0; i < count; ++i) lines.push_back(journal.Entries()[i].ToString());
    return lines;
}

void Context::Fail(std::string_view caseId, std::string_view message, const std::vector<std::string>* calls) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++failures_;
    // The 26th failure and later ones write nothing but still count, for the exit code and for the
    // note in Finish.
    if (failures_ > kShownFailures) return;
    std::string text(caseId);
    text += '\t';
    text += message;
    Line('F', text);
    std::vector<std::string> watched;
    // A list passed in replaces the watched journal even when it is empty.
    if (calls == nullptr) {
        if (const Journal* journal = gWatched.load()) watched = hostsim::validate::JournalTail(*journal);
        calls = &watched;
    }
    for (const std::string& line : *calls) Line('J', line);
}

void Context::Note(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Line('N', text);
}

void Context::AddRuns(uint64_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    runs_ += count;
    // With calls of 150 and 60, the first writes nothing and the second writes R 210; the next
    // line then comes at 410 or later.
    if (runs_ - reportedRuns_ >= kRunReportStep) {
        reportedRuns_ = runs_;
        Line('R', std::to_string(runs_));
    }
}

void Context::Watch(Journal* journal) { gWatched.store(journal); }

void Context::Finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    gWatched.store(nullptr);
    // With 27 failures the note says 2 more. The closing R line gives the exact total, including
    // runs since the last step.
    if (failures_ > kShownFailures) Line('N', std::to_string(failures_ - kShownFailures) + " more failures not shown");
    Line('R', std::to_string(runs_));
    Line('D', "");
}

int RunPart(const PartRequest& request) {
    // The channel comes first because the handlers write to it.
    TakeChannel();
    InstallCrashHandlers();
    const CheckInfo* check = FindCheck(request.check);
    if (check == nullptr) {
        std::fprintf(stderr, "varnel-host: no check named %s\n", request.check.c_str());
        return 2;
    }
    if (request.workDir.empty()) {
        std::fprintf(stderr, "varnel-host: a check part needs --work-dir, the folder for its files\n");
        return 2;
    }
    // The returns above happen before a Context exists, so a wrong request ends with code 2 and no
    // D line.
    Context context(request);
    try {
        check->run(context);
    } catch (const PartAborted&) {
        // Reported already.
    } catch (const std::exception& e) {
        // Counted as a failure, so an exception that escapes the check gives exit code 1; Finish
        // still runs and sends D.
        context.Fail("part", std::string("the check stopped: ") + e.what());
    } catch (...) {
        context.Fail("part", "the check stopped: an unknown exception");
    }
    context.Finish();
    return context.Failures() == 0 ? 0 : 1;
}

}  // namespace hostsim::validate
