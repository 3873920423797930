// File names as the host handles them: UTF-8 text everywhere in the host,
// the platform's own path type (wide on Windows) only where a file is opened.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hostsim {

// A UTF-8 name as a path. Throws Error (Usage) when the text is not UTF-8.
std::filesystem::path PathFromUtf8(std::string_view utf8);
// A path as UTF-8 text, for messages and for the host's own records.
std::string Utf8FromPath(const std::filesystem::path& path);

// The system's text for an error number (errno on every platform), one line.
std::string ErrnoText(int code);
#if defined(_WIN32)
// The system's text for a Windows error code (GetLastError), one line.
std::string WindowsErrorText(unsigned long code);
#endif

}  // namespace hostsim
