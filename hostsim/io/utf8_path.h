// File names are UTF-8 everywhere in the host; the file system wants its own
// form (wide on Windows). These two are the only conversions.
#pragma once

#include <filesystem>
#include <string>

namespace hostsim {

inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace hostsim
