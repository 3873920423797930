/*
 * Reads whole files under a size cap, and replaces files so that a write that fails before the
 * final rename leaves the old content in place; each is done once for Windows and once for POSIX.
 * Reading settles the file's kind and size before taking any bytes, then loops because one call
 * may return less than asked. Writing follows a link to its target, fills and flushes a temporary
 * file beside it, and renames that over the target. Failures go through Fail, which throws Error
 * with the path as the caller gave it, as Input for reading and Output for writing.
 */
#include "hostsim/io/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>

#include "hostsim/core/error.h"
#include "hostsim/io/path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hostsim {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(ErrorKind kind, const std::string& utf8Path, const std::string& why) {
    throw Error(kind, utf8Path + ": " + why);
}

// TooLarge(12, 10) gives "too large: 12 bytes (at most 10)".
std::string TooLarge(uint64_t size, uint64_t cap) {
    return "too large: " + std::to_string(size) + " bytes (at most " + std::to_string(cap) + ")";
}

// A name for the temporary file no other writer picks: the process, a
// counter and a random number. Creation is exclusive all the same.
std::string TemporarySuffix() {
    // Atomic because threads may write at the same time; each call takes its own number and so
    // seeds the mixer differently.
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = std::random_device{}() ^
                                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#if defined(_WIN32)
    const uint64_t pid = GetCurrentProcessId();
#else
    const uint64_t pid = uint64_t(getpid());
#endif
    std::mt19937_64 mix(seed ^ (pid << 32) ^ counter.fetch_add(1));
    // The longest result fits: two dots, 20 digits for a 64-bit process number, 16 hex digits,
    // ".tmp" and the NUL make 43 bytes.
    char text[48];
    std::snprintf(text, sizeof text, ".%llu.%016llx.tmp", static_cast<unsigned long long>(pid),
                  static_cast<unsigned long long>(mix()));
    return text;
}

}  // namespace

#if defined(_WIN32)

namespace {

// Call it straight after the failing call, since a later Windows call can overwrite the thread's
// error code.
std::string LastError() { return WindowsErrorText(GetLastError()); }

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    // Closes early so that the caller can see a failure, which the destructor would swallow. The
    // handle is forgotten even when closing fails, so the destructor does not close it a second
    // time.
    bool Close() {
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

}  // namespace

std::vector<uint8_t> ReadDataFile(const std::string& utf8Path, uint64_t capBytes) {
    const fs::path path = PathFromUtf8(utf8Path);
    // Asked before opening because CreateFileW, with the flags used below, refuses a folder with a
    // plain access error, which would hide the real reason.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) Fail(ErrorKind::Input, utf8Path, LastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(ErrorKind::Input, utf8Path, "is a folder, not a file");
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) Fail(ErrorKind::Input, utf8Path, LastError());
    // Pipes and consoles can be opened by name too, but they have no fixed size to check against
    // the cap.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) Fail(ErrorKind::Input, utf8Path, "not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) Fail(ErrorKind::Input, utf8Path, LastError());
    if (uint64_t(size.QuadPart) > capBytes) Fail(ErrorKind::Input, utf8Path, TooLarge(uint64_t(size.QuadPart), capBytes));
    std::vector<uint8_t> bytes(size_t(size.QuadPart));
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD got = 0;
        // ReadFile takes a 32-bit count, so large files go in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three reads.
        const DWORD want = DWORD(std::min<size_t>(bytes.size() - at, 1u << 30));
        if (!ReadFile(file.get(), bytes.data() + at, want, &got, nullptr)) Fail(ErrorKind::Input, utf8Path, LastError());
        if (got == 0) break;  // shorter than it was a moment ago
        at += got;
    }
    bytes.resize(at);
    return bytes;
}

void WriteFileAtomically(const std::string& utf8Path, std::span<const uint8_t> bytes) {
    fs::path target = PathFromUtf8(utf8Path);
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(target, ec);
    // canonical needs the target to exist, so a link that leads nowhere is refused here. The link
    // itself stays, and the file it names is replaced.
    if (fs::is_symlink(link)) {
        target = fs::canonical(target, ec);
        if (ec) Fail(ErrorKind::Output, utf8Path, "the link's target cannot be had: " + ec.message());
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Fail(ErrorKind::Output, utf8Path, "is a folder, not a file");
    }
    // The suffix is added to the full target path, which keeps the temporary file in the same
    // folder and so lets the move be a rename within one volume.
    const fs::path temporary = target.wstring() + PathFromUtf8(TemporarySuffix()).wstring();
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) Fail(ErrorKind::Output, utf8Path, LastError());
    // The reason is built before this body runs, so closing and deleting cannot replace the error
    // being reported. The handle is closed first because it was opened without sharing, and the
    // file could not be deleted while it is open.
    auto failWith = [&](const std::string& why) {
        if (file.get() != INVALID_HANDLE_VALUE) file.Close();
        DeleteFileW(temporary.c_str());
        Fail(ErrorKind::Output, utf8Path, why);
    };
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD put = 0;
        const DWORD want = DWORD(std::min<size_t>(bytes.size() - at, 1u << 30));
        if (!WriteFile(file.get(), bytes.data() + at, want, &put, nullptr) || put == 0) failWith(LastError());
        at += put;
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (!FlushFileBuffers(file.get())) failWith(LastError());
    // Closed before the move for the same sharing reason; an open handle would make MoveFileExW
    // fail.
    if (!file.Close()) failWith(LastError());
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failWith(LastError());
    }
}

#else

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Forgets the descriptor whatever close returns: its number may already belong to another
    // file, so a second close could hit that one.
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string Kind(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "not a regular file";
}

}  // namespace

std::vector<uint8_t> ReadDataFile(const std::string& utf8Path, uint64_t capBytes) {
    const fs::path path = PathFromUtf8(utf8Path);
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // the file's kind is then checked on what was opened, not on the name.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) Fail(ErrorKind::Input, utf8Path, ErrnoText(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) Fail(ErrorKind::Input, utf8Path, ErrnoText(errno));
    if (!S_ISREG(info.st_mode)) Fail(ErrorKind::Input, utf8Path, Kind(info.st_mode));
    const uint64_t size = uint64_t(info.st_size);
    if (size > capBytes) Fail(ErrorKind::Input, utf8Path, TooLarge(size, capBytes));
    // For a size of 10 the buffer has 11 bytes: an unchanged file gives 10 and then end of file, a
    // grown one fills the 11th and is refused below. It also gives an empty file a buffer to read
    // into.
    std::vector<uint8_t> bytes(size_t(size) + 1);  // one more: a file that grew is noticed
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + at, bytes.size() - at);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(ErrorKind::Input, utf8Path, ErrnoText(errno));
        }
        if (got == 0) break;
        at += size_t(got);
    }
    if (at > size) Fail(ErrorKind::Input, utf8Path, "changed while it was read");
    // A file that shrank since fstat is no error; the result is cut to the bytes that were read.
    bytes.resize(at);
    return bytes;
}

void WriteFileAtomically(const std::string& utf8Path, std::span<const uint8_t> bytes) {
    fs::path target = PathFromUtf8(utf8Path);
    struct stat info {};
    // A link is followed, link by link, to the file it names, which is
    // replaced; the link stays. A dangling link names the file to create.
    for (int hops = 0; ::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
        std::error_code ec;
        const fs::path next = fs::read_symlink(target, ec);
        // Up to 40 links are followed; if the name reached after them is a link as well, the write
        // fails with ELOOP, which also ends a circle of links.
        if (ec || hops == 40) {
            Fail(ErrorKind::Output, utf8Path, "the link cannot be followed: " + (ec ? ec.message() : ErrnoText(ELOOP)));
        }
        // A relative link counts from the folder holding the link, not the working directory: /a/b
        // pointing to c leads to /a/c.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // For a new file, umask narrows this at creation: 0666 under umask 022 becomes 0644.
    mode_t mode = 0666;
    bool exists = false;
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) Fail(ErrorKind::Output, utf8Path, Kind(info.st_mode));
        mode = info.st_mode & 07777;
        exists = true;
    } else if (errno != ENOENT) {
        Fail(ErrorKind::Output, utf8Path, ErrnoText(errno));
    }
    const fs::path temporary = target.string() + TemporarySuffix();
    // O_EXCL makes the open fail if the name is already taken, so another file is never
    // overwritten or later unlinked by failWith.
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (file.get() < 0) Fail(ErrorKind::Output, utf8Path, ErrnoText(errno));
    // Takes the code by value, so errno is read before close and unlink can change it. The check
    // on the descriptor skips a second close when Close itself was what failed.
    auto failWith = [&](int code) {
        if (file.get() >= 0) file.Close();
        ::unlink(temporary.c_str());
        Fail(ErrorKind::Output, utf8Path, ErrnoText(code));
    };
    // An existing file keeps its permissions (the creation mode was masked by umask).
    if (exists && ::fchmod(file.get(), mode) != 0) failWith(errno);
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t put = ::write(file.get(), bytes.data() + at, bytes.size() - at);
        if (put < 0) {
            if (errno == EINTR) continue;
            failWith(errno);
        }
        at += size_t(put);
    }
    // Synced before the rename so that the new name cannot reach the disk ahead of the data it
    // stands for.
    if (::fsync(file.get()) != 0) failWith(errno);
    if (file.Close() != 0) failWith(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) failWith(errno);
    // The rename itself reaches the disk with its folder. The file is whole
    // and in place by now, so a folder that cannot be synced is no failure.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

}  // namespace hostsim
