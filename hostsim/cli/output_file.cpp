/*
 * Writes bytes to a temporary beside the target, flushes it to the disk and only then gives it the
 * target's name, with one branch for Windows and one for POSIX. While a write runs, its
 * temporary's path stands in gSlots, the state that writing threads share with
 * RemovePendingTemporaries. Atomic flags guard each slot in place of a lock, so the order in which
 * they are set and cleared matters. A failed write deletes its temporary and leaves as a
 * CommandFailure with kExitOutput. The standard output has a writer of its own without a
 * temporary, and IdentityOf tells whether two paths lead to one file.
 */
#include "hostsim/cli/output_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hostsim/cli/commands.h"
#include "hostsim/io/path.h"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnelhost {
namespace {

namespace fs = std::filesystem;

// The temporaries being written, in fixed slots a signal handler can walk
// without taking a lock or allocating.
struct Slot {
    // Held by one writer at a time. The path may be changed only by the holder, and only while
    // ready is false.
    std::atomic<bool> busy{false};
    std::atomic<bool> ready{false};  // path holds a name worth removing
    fs::path::value_type path[1024] = {};
};
// When all 512 slots are taken, a further write still goes ahead but is not listed here.
std::array<Slot, 512> gSlots;

// Lists a temporary for as long as the write is in scope, and takes it off the list on return and
// on throw alike. It does not delete the file; WriteFileAtomically does that on its failure paths.
class PendingTemporary {
public:
    explicit PendingTemporary(const fs::path& path) {
        const auto& native = path.native();
        if (native.size() >= std::size(gSlots[0].path)) return;  // too long to track; still removed on failure
        for (Slot& slot : gSlots) {
            // Reset for each slot, because a failed exchange stores the value it found here.
            bool expected = false;
            // The exchange lets just one thread claim a free slot. The strong form does not fail
            // without cause, so a free slot is not passed over.
            if (slot.busy.compare_exchange_strong(expected, true)) {
                std::copy(native.begin(), native.end(), slot.path);
                slot.path[native.size()] = 0;
                // Set last, once the path and its terminator are in place, so that a signal
                // handler never reads a half-copied name.
                slot.ready.store(true);
                slot_ = &slot;
                return;
            }
        }
    }
    ~PendingTemporary() {
        if (slot_ == nullptr) return;
        // Cleared before busy. The other way round, another thread could claim the slot and copy
        // its path in while ready still stood at true.
        slot_->ready.store(false);
        slot_->busy.store(false);
    }
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;

private:
    Slot* slot_ = nullptr;
};

// Reads the calling thread's last error, so it has to be called before any other system call can
// replace that.
std::string LastErrorText() {
#if defined(_WIN32)
    return std::system_category().message(int(GetLastError()));
#else
    return std::strerror(errno);
#endif
}

[[noreturn]] void Fail(const std::string& what, const std::string& utf8Path, const std::string& reason) {
    throw CommandFailure(what + " " + utf8Path + ": cannot write: " + reason, kExitOutput);
}

// The temporary's name: hidden, beside the target, unique within the
// process and across processes.
fs::path TemporaryFor(const fs::path& target) {
    static std::atomic<uint64_t> counter{0};
#if defined(_WIN32)
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    std::string name = hostsim::Utf8FromPath(target.filename());
    if (name.size() > 180) name.resize(180);  // room for the suffix within a file name's limit
    // For out.png in process 4321 the first name is ".out.png.4321-0.part". The process id
    // separates running processes, the counter the writes within one.
    const std::string suffix = "." + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)) + ".part";
    // In the target's own folder, so that the move stays within one file system; rename and link
    // do not work across two.
    return target.parent_path() / hostsim::PathFromUtf8("." + name + suffix);
}

}  // namespace

bool WriteFileAtomically(const std::string& what, const std::string& utf8Path, std::span<const uint8_t> bytes,
                         Existing existing) {
    const fs::path target = hostsim::PathFromUtf8(utf8Path);
    // A path such as "out/" ends in an empty file name.
    if (target.filename().empty()) Fail(what, utf8Path, "the name is a folder");
    const fs::path folder = target.parent_path();
    std::error_code ec;
    // An empty folder part means the current folder and needs no check. With the error code passed
    // in, a failed query counts as false and ends in the message below, not in a filesystem
    // exception.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        Fail(what, utf8Path, fs::exists(folder, ec) ? "not a folder: " + hostsim::Utf8FromPath(folder)
                                                    : "no such folder: " + hostsim::Utf8FromPath(folder));
    }
    if (fs::is_directory(target, ec)) Fail(what, utf8Path, "a folder has that name");
    const fs::path temporary = TemporaryFor(target);
    // Listed before the file is created, so that a signal between the two steps does not leave an
    // unlisted file behind.
    PendingTemporary pending(temporary);

#if defined(_WIN32)
    // CREATE_NEW fails if the name is already there, so another file is never overwritten.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail(what, utf8Path, LastErrorText());
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // WriteFile takes a 32-bit length, so large buffers go out in pieces of at most 1 GiB; 2.5
        // GiB takes three rounds.
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, size_t{1} << 30));
        DWORD wrote = 0;
        // A write that succeeds with zero bytes counts as a failure, since the loop would
        // otherwise never end.
        ok = WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) != 0 && wrote > 0;
        done += wrote;
    }
    std::string reason = ok ? "" : LastErrorText();
    // On the disk before it takes the target's name.
    if (ok && FlushFileBuffers(file) == 0) {
        ok = false;
        reason = LastErrorText();
    }
    // Closed whether or not the write worked, because the open handle shares nothing and would
    // block the delete or move. An earlier failure keeps its own reason.
    if (CloseHandle(file) == 0 && ok) {
        ok = false;
        reason = LastErrorText();
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        Fail(what, utf8Path, reason);
    }
    // Without the flag the move itself refuses an existing target, which is how Keep is carried
    // out.
    const DWORD flags = existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(temporary.c_str(), target.c_str(), flags) == 0) {
        // Fetched before the delete, which may change the last error.
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        if (existing == Existing::Keep && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return false;
        Fail(what, utf8Path, std::system_category().message(int(error)));
    }
    return true;
#else
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) Fail(what, utf8Path, LastErrorText());
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted by a signal before anything was written; the same bytes are tried again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A return of 0 sets no errno, so it is reported as a full disk.
            error = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(wrote);
    }
    // On the disk before it takes the target's name: after a power cut the
    // name holds the old file or the whole new one.
    if (error == 0 && fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        Fail(what, utf8Path, std::strerror(error));
    }
    if (existing == Existing::Replace) {
        if (rename(temporary.c_str(), target.c_str()) != 0) {
            error = errno;
            unlink(temporary.c_str());
            Fail(what, utf8Path, std::strerror(error));
        }
        return true;
    }
    // Keep: a hard link refuses an existing target in the same step as it
    // places the file; where the file system has no links, check and move.
    if (link(temporary.c_str(), target.c_str()) == 0) {
        // The file now has two names; removing this one leaves it under the target's.
        unlink(temporary.c_str());
        return true;
    }
    error = errno;
    if (error == EEXIST) {
        unlink(temporary.c_str());
        return false;
    }
    // The link failed for some other reason than an existing target. lstat does not follow links,
    // so even a symbolic link that leads nowhere counts as an existing target.
    struct stat seen {};
    if (lstat(target.c_str(), &seen) == 0) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
        Fail(what, utf8Path, std::strerror(error));
    }
    return true;
#endif
}

void WriteStandardOutput(const std::string& what, std::span<const uint8_t> bytes) {
#if defined(_WIN32)
    // In text mode every "\n" byte would go out as "\r\n" and spoil binary data.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fflush(stdout);
    // fwrite may only fill the buffer, so a full disk can first show in the flush, which is why
    // its result is checked too.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) ||
        std::fflush(stdout) != 0) {
        throw CommandFailure(what + " -: cannot write to the standard output: " + LastErrorText(), kExitOutput);
    }
}

void RemovePendingTemporaries() {
    for (Slot& slot : gSlots) {
        // Skips free slots and those whose path is still being copied. The flags are left alone,
        // since the writer may still be running and clears them itself.
        if (!slot.ready.load()) continue;
#if defined(_WIN32)
        DeleteFileW(slot.path);
#else
        unlink(slot.path);
#endif
    }
}

std::optional<FileIdentity> IdentityOf(const std::string& utf8Path) {
    const fs::path path = hostsim::PathFromUtf8(utf8Path);
#if defined(_WIN32)
    // Asks for attributes only and shares everything, so it does not get in the way of other users
    // of the file. FILE_FLAG_BACKUP_SEMANTICS is what lets the call open folders as well.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    // Joins the two 32-bit halves: high 1 and low 2 give 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat seen {};
    // Follows symbolic links, so a link and the file it leads to have the same identity.
    if (stat(path.c_str(), &seen) != 0) return std::nullopt;
    return FileIdentity{uint64_t(seen.st_dev), uint64_t(seen.st_ino)};
#endif
}

}  // namespace varnelhost
