// Every file varnel-host writes goes through here: written whole to a
// temporary file beside the target, then moved over it in one step, so a
// target name never holds a half-written file. A temporary is removed when
// the write fails, and by RemovePendingTemporaries when the process is
// stopped by a signal or a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnelhost {

enum class Existing {
    Replace,  // an existing target is replaced
    Keep,     // an existing target is left as it is and nothing is written
};

// Writes bytes to utf8Path. Returns false only when existing is Keep and the
// target was there (checked in the same step as the move, not beforehand).
// Throws CommandFailure (kExitOutput): "what PATH: cannot write: REASON".
bool WriteFileAtomically(const std::string& what, const std::string& utf8Path, std::span<const uint8_t> bytes,
                         Existing existing = Existing::Replace);

// Writes bytes to the standard output (binary on Windows); throws as above.
void WriteStandardOutput(const std::string& what, std::span<const uint8_t> bytes);

// Removes the temporaries of writes still in progress. Safe in a signal handler.
void RemovePendingTemporaries();

// A file's identity (device and inode; volume and file index on Windows), so
// two spellings of one file compare equal. Empty when the file cannot be had.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& utf8Path);

}  // namespace varnelhost
