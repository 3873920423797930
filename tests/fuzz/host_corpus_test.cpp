// Every file of the host's fuzz corpora (fuzz/corpus/<target>/ for the
// targets of fuzz/host_entry.h), seeds and past findings alike, through the
// same entry the fuzzers call: only a refusal may come of any of them, the
// balance is zero after each, and in the sanitizer build a fault fails here too.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fuzz/corpus_files.h"
#include "fuzz/host_entry.h"
#include "tests/support/module_under_test.h"

namespace {

TEST(HostCorpus, EveryCorpusFileRunsThroughItsTarget) {
    std::map<std::string, size_t> taken;
    for (const std::string_view target : fuzzentry::HostTargets()) {
        const std::vector<fuzzentry::CorpusFile> files = fuzzentry::CorpusFiles(testsupport::SourceDir(), target);
        EXPECT_FALSE(files.empty()) << target;
        for (const fuzzentry::CorpusFile& file : files) {
            try {
                if (fuzzentry::RunHostTarget(target, file.bytes)) ++taken[std::string(target)];
            } catch (const std::exception& e) {
                ADD_FAILURE() << file.path << ": " << e.what();
            }
        }
    }
    // The seeds of every target include inputs it takes: valid projects and
    // catalogues, the module's own list and files, frames that render.
    for (const std::string_view target : fuzzentry::HostTargets())
        EXPECT_GT(taken[std::string(target)], 0u) << target;
}

}  // namespace
