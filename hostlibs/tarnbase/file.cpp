/*
 * Defines File's members out of line, so its path string is copied and moved inside the library.
 * Nothing here opens the path or checks that it exists.
 */
#include "hostlibs/tarnbase/file.h"

#include <utility>

namespace tarnbase::filesupport {

File::File() = default;
File::File(HostUtf16String fullPath) : fullPath_(std::move(fullPath)) {}
File::File(const File& other) = default;
File::File(File&& other) noexcept = default;
File& File::operator=(const File& other) = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

HostUtf16String File::FullPath() const { return fullPath_; }
bool File::IsEmpty() const { return fullPath_.empty(); }

}  // namespace tarnbase::filesupport
