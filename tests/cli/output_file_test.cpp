// The one writer of varnel-host's files: whole files or none under the
// target's name, an existing file kept when asked, and file identity that
// sees through spellings and links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostsim/cli/commands.h"
#include "hostsim/cli/output_file.h"
#include "tests/support/module_under_test.h"

namespace {

namespace fs = std::filesystem;
using varnelhost::Existing;
using varnelhost::WriteFileAtomically;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The path is the same on each call, so whatever an aborted run left there is removed first. The
// entry counts in the tests hold only if the folder starts out empty.
fs::path Folder() {
    const fs::path folder = fs::temp_directory_path() / "varnel-output-file-test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Counts files and folders directly inside, without descending. A temporary that a write forgot
// shows up as one entry too many.
size_t EntriesIn(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(OutputFile, ReplacesOrKeepsAndLeavesNoTemporary) {
    const fs::path folder = Folder();
    const std::string target = (folder / "out.png").string();
    EXPECT_TRUE(WriteFileAtomically("-o", target, Bytes("first")));
    EXPECT_TRUE(WriteFileAtomically("-o", target, Bytes("second")));
    EXPECT_EQ(testsupport::ReadFile(target), "second");
    // The result tells whether the file was written: false means that Keep found the name taken
    // and left the old bytes, which the next line reads back. With a free name, as for fresh.png
    // below, Keep writes and gives true.
    EXPECT_FALSE(WriteFileAtomically("-o", target, Bytes("third"), Existing::Keep));
    EXPECT_EQ(testsupport::ReadFile(target), "second");
    const std::string fresh = (folder / "fresh.png").string();
    EXPECT_TRUE(WriteFileAtomically("-o", fresh, Bytes("new"), Existing::Keep));
    EXPECT_EQ(testsupport::ReadFile(fresh), "new");
    EXPECT_TRUE(WriteFileAtomically("-o", fresh, {}));  // an empty file is a file
    EXPECT_EQ(fs::file_size(fresh), 0u);
    // Just out.png and fresh.png. A temporary left by one of the five writes above, the kept one
    // included, would make it three.
    EXPECT_EQ(EntriesIn(folder), 2u);
    fs::remove_all(folder);
}

TEST(OutputFile, RefusesWithOneLineAndWritesNothing) {
    const fs::path folder = Folder();
    fs::create_directories(folder / "a-folder");
    struct Case {
        std::string target;
        const char* fault;
    };
    // Appending an empty component to a path only adds a separator, so the third target is the
    // second one with a trailing slash. It has no file name at all and gets a message of its own.
    const Case cases[] = {
        {(folder / "missing" / "out.png").string(), "no such folder"},
        {(folder / "a-folder").string(), "a folder has that name"},
        {(folder / "a-folder" / "").string(), "the name is a folder"},
    };
    for (const Case& c : cases) {
        try {
            (void)WriteFileAtomically("-o", c.target, Bytes("x"));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test by itself.
            ADD_FAILURE() << c.target << " was written";
        } catch (const varnelhost::CommandFailure& e) {
            EXPECT_EQ(e.ExitCode(), varnelhost::kExitOutput);
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
    // The one entry is a-folder itself: the absent parent folder was not created for the first
    // case, and nothing was put beside or inside a-folder.
    EXPECT_EQ(EntriesIn(folder), 1u);
    EXPECT_EQ(EntriesIn(folder / "a-folder"), 0u);
    fs::remove_all(folder);
}

TEST(OutputFile, IdentitySeesThroughSpellingsAndLinks) {
    const fs::path folder = Folder();
    std::ofstream(folder / "a.png") << "a";
    std::ofstream(folder / "b.png") << "a";
    // On POSIX systems sub/.. resolves only if sub exists, so the folder has to be there before
    // the spelling through it is tried.
    fs::create_directories(folder / "sub");
    const auto a = varnelhost::IdentityOf((folder / "a.png").string());
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(varnelhost::IdentityOf((folder / "sub" / ".." / "a.png").string()), a);
    EXPECT_NE(varnelhost::IdentityOf((folder / "b.png").string()), a);  // the same bytes, another file
    EXPECT_FALSE(varnelhost::IdentityOf((folder / "none.png").string()).has_value());
    std::error_code ec;
    // With an error code the call does not throw where the file system has no hard links; the
    // comparison is then skipped instead of failing the test.
    fs::create_hard_link(folder / "a.png", folder / "hard.png", ec);
    if (!ec) {
        EXPECT_EQ(varnelhost::IdentityOf((folder / "hard.png").string()), a);
    }
    fs::remove_all(folder);
}

}  // namespace
