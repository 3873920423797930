// UTF-8 paths as the wide strings Windows' file functions take.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>

#include "hostsim/loader/load_error.h"

namespace hostsim {

inline std::wstring WidePath(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) throw LoadError(LoadFault::NoSuchFile, utf8 + ": the path is not valid UTF-8");
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

}  // namespace hostsim
#endif
