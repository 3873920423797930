// Reading and writing whole files, safely: the one place where the host
// opens the files it reads and writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hostsim {

// The whole of a regular file of at most capBytes. FIFOs, devices and
// folders are refused without blocking, before anything is read. Throws
// Error (Input) naming the file and the system's reason.
std::vector<uint8_t> ReadDataFile(const std::string& utf8Path, uint64_t capBytes);

// Writes bytes to a temporary file created beside the target (a name no
// other file has), flushes it to the disk and renames it over the target
// only when all is written: readers see the old file or the new one, never
// a part. A target that exists and is not a regular file is refused; a
// symbolic link is followed and the file it names is replaced. On any
// failure the temporary file is removed and the target is as it was.
// Throws Error (Output) naming the file and the system's reason.
void WriteFileAtomically(const std::string& utf8Path, std::span<const uint8_t> bytes);

}  // namespace hostsim
