// UTF-8 paths as the wide strings Windows' file functions take.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>

#include "hostsim/io/path.h"
#include "hostsim/loader/load_error.h"

namespace hostsim {

inline std::wstring WidePath(const std::string& utf8) {
    try {
        return PathFromUtf8(utf8).wstring();
    } catch (const Error&) {
        throw LoadError(LoadFault::NoSuchFile, utf8 + ": the path is not valid UTF-8");
    }
}

}  // namespace hostsim
#endif
