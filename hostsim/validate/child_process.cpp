/*
 * Runs a program as a child with stdin on the null device and both output streams piped back, and
 * turns the outcome into a ChildRun. Both versions of RunChild make the pipes, start the child,
 * close the parent's write ends, feed a Collector while watching for silence, wait for the child
 * and call Finish before filling in the result. Output on either stream restarts the silence
 * clock. A failure to start returns early with end left at NotStarted and why set.
 */
#include "hostsim/validate/child_process.h"

#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "hostsim/io/path.h"

namespace hostsim::validate {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the first and the last part of a long stderr.
constexpr size_t kErrorsKept = 16 * 1024;

// Does no locking of its own; on Windows the stderr thread and the main loop share one instance
// under a mutex. Finish is called once, after the last Out and Err.
class Collector {
public:
    void Out(const char* data, size_t size) {
        pending_.append(data, size);
        size_t start = 0;
        // A chunk may stop in mid-line: "ab\ncd" yields the line "ab" and leaves "cd" pending, and
        // a following "e\n" completes "cde".
        for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
            run.lines.push_back(pending_.substr(start, nl - start));
        }
        pending_.erase(0, start);
    }
    void Err(const char* data, size_t size) {
        if (head_.size() < kErrorsKept) {
            // A chunk that crosses the limit is split: with 16000 bytes held, a chunk of 1000
            // gives 384 to the head and 616 to the tail.
            const size_t take = std::min(size, kErrorsKept - head_.size());
            head_.append(data, take);
            data += take;
            size -= take;
        }
        if (size > 0) {
            dropped_ = true;
            tail_.append(data, size);
            // The tail may grow to twice its final size before it is cut, so that small chunks do
            // not each move 16 KiB. Finish makes the last cut.
            if (tail_.size() > 2 * kErrorsKept) tail_.erase(0, tail_.size() - kErrorsKept);
        }
    }
    void Finish() {
        if (!pending_.empty()) run.lines.push_back(pending_);
        run.errors = head_;
        if (dropped_) {
            if (tail_.size() > kErrorsKept) tail_.erase(0, tail_.size() - kErrorsKept);
            run.errors += "\n[...]\n" + tail_;
        }
    }

    ChildRun run;

private:
    std::string pending_, head_, tail_;
    bool dropped_ = false;
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

#if defined(_WIN32)

std::wstring Wide(const std::string& utf8) {
    // MultiByteToWideChar fails on a zero length, so empty text is handled first. The first call
    // below measures; given an explicit length, it counts no terminator.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument quoted as CommandLineToArgvW reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument must be quoted or it would vanish from the line. Backslashes alone need no
    // quoting: they are literal unless a quote follows.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            // Doubled so that the closing quote is not escaped: an argument ending in one
            // backslash gets two before the quote.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // Each backslash is doubled and one more escapes the quote, so one backslash before a
            // quote becomes three.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

// Handles are made inheritable only while one child is being created, so
// that no child inherits the pipes of another.
std::mutex& SpawnMutex() {
    static std::mutex mutex;
    return mutex;
}

#endif

}  // namespace

std::string EndName(const ChildRun& run) {
#if defined(_WIN32)
    // Exception codes are negative as int, 0xC0000005 being -1073741819, so the code is compared
    // unsigned.
    const auto code = uint32_t(run.code);
    switch (code) {
        case 0xC0000005u: return "access violation";
        case 0xC00000FDu: return "stack overflow";
        case 0xC0000094u: return "integer division by zero";
        case 0xC000001Du: return "illegal instruction";
        case 0xC0000409u: return "stack buffer overrun";
        case 0xC0000374u: return "heap corruption";
        default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "exit code 0x%08X", code);
    return code >= 0xC0000000u ? text : "exit code " + std::to_string(run.code);
#else
    if (run.end != ChildRun::End::Signalled) return "exit code " + std::to_string(run.code);
    switch (run.code) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGKILL: return "SIGKILL";
        default: return "signal " + std::to_string(run.code);
    }
#endif
}

#if defined(_WIN32)

std::string ProgramPath() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    buffer.resize(n);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), int(buffer.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), int(buffer.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args, double silenceSeconds) {
    Collector collector;
    const Clock::time_point start = Clock::now();
    std::wstring line;
    // CreateProcessW gets no application name and takes the program from the first word of the
    // line, so a path with spaces has to be quoted too.
    AppendQuoted(line, Wide(program));
    for (const std::string& arg : args) AppendQuoted(line, Wide(arg));

    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr, nul = nullptr;
    PROCESS_INFORMATION process{};
    {
        // Held until the parent has closed its write ends: another child started in between would
        // inherit them and keep the pipes open after the first child is gone.
        const std::lock_guard<std::mutex> lock(SpawnMutex());
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&outRead, &outWrite, nullptr, 0) || !CreatePipe(&errRead, &errWrite, nullptr, 0)) {
            collector.run.why = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
            return collector.run;
        }
        nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        SetHandleInformation(outWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(errWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        // CreateProcessW may write into the command line, so it gets the string's own mutable
        // buffer.
        const BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                         nullptr, &startup, &process);
        // Saved at once, because the CloseHandle calls below can overwrite it.
        const DWORD error = GetLastError();
        // While the parent holds a write end, the pipe never reports its end and the stderr thread
        // would block for good.
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        if (!made) {
            CloseHandle(outRead);
            CloseHandle(errRead);
            collector.run.why = "cannot start " + program + " (error " + std::to_string(error) + ")";
            return collector.run;
        }
    }
    CloseHandle(process.hThread);

    // stderr on a thread of its own; stdout polled here, so that silence can be timed.
    std::mutex errMutex;
    Clock::time_point lastOutput = Clock::now();
    std::thread errors([&] {
        char buffer[4096];
        DWORD n = 0;
        // Blocks without holding the lock, and ends when the last write end is closed, normally
        // with the child's death.
        while (ReadFile(errRead, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            const std::lock_guard<std::mutex> lock(errMutex);
            collector.Err(buffer, n);
            lastOutput = Clock::now();
        }
    });
    bool killed = false;
    char buffer[8192];
    for (;;) {
        DWORD available = 0;
        // Peeking does not block, and the read below asks for no more than is there, so the
        // silence test keeps being reached. A failed peek falls through to waiting for the
        // process.
        const bool open = PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr) != 0;
        if (open && available > 0) {
            DWORD n = 0;
            if (ReadFile(outRead, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) && n > 0) {
                const std::lock_guard<std::mutex> lock(errMutex);
                collector.Out(buffer, n);
                lastOutput = Clock::now();
            }
            continue;
        }
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            // Whatever is still in the pipe.
            DWORD n = 0;
            while (PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
                   ReadFile(outRead, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) && n > 0) {
                const std::lock_guard<std::mutex> lock(errMutex);
                collector.Out(buffer, n);
            }
            break;
        }
        bool silent = false;
        {
            const std::lock_guard<std::mutex> lock(errMutex);
            silent = std::chrono::duration<double>(Clock::now() - lastOutput).count() > silenceSeconds;
        }
        if (silent) {
            // Termination is asynchronous, so the wait makes sure the exit code is final.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            killed = true;
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    // Joined once the process has ended, which closes its end of the pipe, and before errRead is
    // closed and Finish runs, since the thread uses both errRead and the collector.
    errors.join();
    CloseHandle(outRead);
    CloseHandle(errRead);
    collector.Finish();
    // A killed child reports the 1 passed to TerminateProcess, so end, not code, tells it from a
    // child that exited with 1.
    collector.run.end = killed ? ChildRun::End::Silent : ChildRun::End::Exited;
    collector.run.code = int(code);
    collector.run.seconds = SecondsSince(start);
    return collector.run;
}

#else

std::string ProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string("/proc/self/exe");
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args, double silenceSeconds) {
    Collector collector;
    const Clock::time_point start = Clock::now();
    int out[2], err[2];
    // Close-on-exec: no other child inherits these; dup2 in the child clears it.
    if (pipe2(out, O_CLOEXEC) != 0) {
        collector.run.why = std::string("cannot make a pipe: ") + ErrnoText(errno);
        return collector.run;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        collector.run.why = std::string("cannot make a pipe: ") + ErrnoText(errno);
        return collector.run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These pointers refer into the strings of argv, which must not change before the spawn. A
    // null pointer ends the list.
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, which is why spawned and not errno goes into
    // the message.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        collector.run.why = "cannot start " + program + ": " + ErrnoText(spawned);
        return collector.run;
    }

    bool killed = false;
    Clock::time_point lastOutput = Clock::now();
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        const double left = silenceSeconds - SecondsSince(lastOutput);
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Waits for what is left of the allowance, at most a second: 0.25 s left gives 251 ms,
        // 17.5 s gives 1000. The added millisecond keeps a tiny remainder from becoming a zero
        // timeout and a busy loop.
        const int ready = poll(fds, 2, int(std::min(left * 1000.0 + 1, 1000.0)));
        if (ready < 0 && errno != EINTR) break;
        for (pollfd& fd : fds) {
            // A hang-up can arrive with data still in the pipe, so it leads to a read too; a read
            // of 0 or a lasting error then closes the descriptor.
            if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = read(fd.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (fd.fd == out[0]) {
                    collector.Out(buffer, size_t(n));
                } else {
                    collector.Err(buffer, size_t(n));
                }
                lastOutput = Clock::now();
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fd.fd);
                // poll skips negative descriptors, and the cleanup after the loop uses the same
                // mark to avoid a second close.
                fd.fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    // A child that closed its pipes may still be running: it gets the same
    // silence allowance before it is killed.
    int status = 0;
    for (;;) {
        // SIGKILL cannot be caught, so a killed child is waited for without WNOHANG; otherwise the
        // loop polls so that the allowance can still run out.
        const pid_t done = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            // Counted from the last output, not from the closing of the pipes. After the kill the
            // loop goes round again to reap the child.
            if (SecondsSince(lastOutput) > silenceSeconds) {
                kill(pid, SIGKILL);
                killed = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    collector.Finish();
    // Tested first, since the parent's own SIGKILL would otherwise show up as Signalled. The code
    // stays 0 in this case.
    if (killed) {
        collector.run.end = ChildRun::End::Silent;
    } else if (WIFSIGNALED(status)) {
        collector.run.end = ChildRun::End::Signalled;
        collector.run.code = WTERMSIG(status);
    } else {
        collector.run.end = ChildRun::End::Exited;
        collector.run.code = WEXITSTATUS(status);
    }
    collector.run.seconds = SecondsSince(start);
    return collector.run;
}

#endif

}  // namespace hostsim::validate
