// The files of a fuzz corpus folder (fuzz/corpus/<target>/), for the tests
// that replay them: each file's UTF-8 path and bytes, none when the folder
// is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/codecs/codec.h"
#include "hostsim/io/path.h"

namespace fuzzentry {

struct CorpusFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

inline std::vector<CorpusFile> CorpusFiles(const std::string& sourceDir, std::string_view target) {
    std::vector<CorpusFile> files;
    const std::filesystem::path folder = hostsim::PathFromUtf8(sourceDir + "/fuzz/corpus/" + std::string(target));
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = hostsim::Utf8FromPath(entry.path());
        files.push_back({path, hostsim::ReadFileBytes(path)});
    }
    return files;
}

}  // namespace fuzzentry
