// Every file of every codec fuzz corpus (fuzz/corpus/<target>/), seeds and
// past findings alike, through the same entry the fuzzers call: in the
// sanitizer build a fault in any reader fails here too.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/codec_entry.h"
#include "fuzz/corpus_files.h"
#include "tests/support/module_under_test.h"

namespace {

TEST(CodecCorpus, EveryCorpusFileRunsThroughItsReader) {
    size_t decoded = 0;
    for (const std::string_view target : fuzzentry::CodecTargets()) {
        const std::vector<fuzzentry::CorpusFile> files = fuzzentry::CorpusFiles(testsupport::SourceDir(), target);
        EXPECT_FALSE(files.empty()) << target;
        for (const fuzzentry::CorpusFile& file : files) {
            EXPECT_NO_THROW(decoded += fuzzentry::RunCodecTarget(target, file.bytes) ? 1 : 0) << file.path;
        }
    }
    // The seeds include valid pictures of every format.
    EXPECT_GT(decoded, 30u);
}

}  // namespace
