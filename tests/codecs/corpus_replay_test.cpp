// Every file of every codec fuzz corpus (fuzz/corpus/<target>/), seeds and
// past findings alike, through the same entry the fuzzers call: in the
// sanitizer build a fault in any reader fails here too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/codec_entry.h"
#include "hostsim/codecs/codec.h"
#include "hostsim/io/path.h"
#include "tests/support/module_under_test.h"

namespace {

TEST(CodecCorpus, EveryCorpusFileRunsThroughItsReader) {
    size_t decoded = 0;
    for (const std::string_view target : fuzzentry::CodecTargets()) {
        const std::string dir = testsupport::SourceDir() + "/fuzz/corpus/" + std::string(target);
        const std::filesystem::path folder = hostsim::PathFromUtf8(dir);
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << dir;
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string path = hostsim::Utf8FromPath(entry.path());
            const std::vector<uint8_t> bytes = hostsim::ReadFileBytes(path);
            EXPECT_NO_THROW(decoded += fuzzentry::RunCodecTarget(target, bytes) ? 1 : 0) << path;
            ++files;
        }
        EXPECT_GT(files, 0u) << dir;
    }
    // The seeds include valid pictures of every format.
    EXPECT_GT(decoded, 30u);
}

}  // namespace
