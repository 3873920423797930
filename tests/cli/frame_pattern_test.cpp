// Frame patterns and frame lists: names written, names recognised, lists
// read, and every malformed form refused as bad arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostsim/cli/commands.h"
#include "hostsim/cli/frame_pattern.h"

namespace {

using varnelhost::CommandFailure;
using varnelhost::FramePattern;
using varnelhost::ParseFrameList;

// A pattern is a sequence when it holds a counter, written either as %0Nd or as a run of # with
// one mark per padded digit, so #### and %04d both turn 7 into 0007. Without a counter the frame
// number is ignored: still.png keeps its name for frame 9.
TEST(FramePattern, NamesFrames) {
    struct Case {
        const char* pattern;
        bool sequence;
        int64_t frame;
        const char* name;
    };
    const Case cases[] = {
        {"shot.%04d.png", true, 7, "shot.0007.png"},
        {"shot.%04d.png", true, 12345, "shot.12345.png"},  // wider than the padding: written whole
        {"shot.####.png", true, 7, "shot.0007.png"},
        {"shot.#.png", true, 42, "shot.42.png"},
        {"shot.%d.png", true, 7, "shot.7.png"},
        {"shot.%d.png", true, 0, "shot.0.png"},
        {"dir/sub/k_%03d.png", true, 5, "dir/sub/k_005.png"},
        {"50%%_%02d.png", true, 3, "50%_03.png"},
        {"still.png", false, 9, "still.png"},
        {"", false, 1, ""},
    };
    for (const Case& c : cases) {
        const FramePattern pattern = FramePattern::Parse(c.pattern);
        EXPECT_EQ(pattern.IsSequence(), c.sequence) << c.pattern;
        EXPECT_EQ(pattern.Name(c.frame), c.name) << c.pattern;
    }
}

// Parse has to throw for every row. Both counter spellings share the limits, so mixing them still
// counts as two counters, and ten # marks are refused just as %010d is.
TEST(FramePattern, RefusesMalformedPatterns) {
    const char* cases[] = {
        "a.%04d.%04d.png",  // two counters
        "a.%04d.####.png",
        "a.%s.png",
        "a.%4d.png",  // space padding
        "a.%.png",
        "a.%",
        "a.%010d.png",  // beyond 9 digits
        "a.##########.png",
        "shot%02d/x.png",  // the counter in a folder
    };
    for (const char* text : cases) {
        try {
            (void)FramePattern::Parse(text);
            // Reached only when Parse returns. The failure is recorded without ending the loop, so
            // the remaining patterns are still tried.
            ADD_FAILURE() << text << " was taken";
        } catch (const CommandFailure& e) {
            EXPECT_EQ(e.ExitCode(), varnelhost::kExitUsage) << text;
            // The message must quote the whole pattern, which lets a user see which argument was
            // refused.
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

// Matching is the inverse of Name: a file belongs to a frame only if its digits are exactly those
// Name would write. Under %04d frame 7 is 0007, so 007 is too short and 00007 has a zero too many,
// while 12345 outgrows the padding and matches.
TEST(FramePattern, RecognisesOnlyItsOwnSpelling) {
    struct Case {
        const char* pattern;
        const char* file;
        int64_t frame;  // -1: not a frame of the pattern
    };
    const Case cases[] = {
        {"shot.%04d.png", "shot.0007.png", 7},
        {"shot.%04d.png", "shot.12345.png", 12345},
        {"shot.%04d.png", "shot.007.png", -1},
        {"shot.%04d.png", "shot.00007.png", -1},
        {"shot.%04d.png", "shot.0007.png.bak", -1},
        {"shot.%04d.png", "shotx0007.png", -1},
        {"shot.%04d.png", "shot..png", -1},
        {"shot.%04d.png", "shot.00a7.png", -1},
        {"shot.%d.png", "shot.7.png", 7},
        {"shot.%d.png", "shot.0.png", 0},
        {"shot.%d.png", "shot.07.png", -1},
        {"in/shot.####.png", "shot.0100.png", 100},  // file names only: the folder is the pattern's
        {"still.png", "still.png", -1},
    };
    for (const Case& c : cases) {
        int64_t frame = -1;
        const bool matched = FramePattern::Parse(c.pattern).MatchesFileName(c.file, &frame);
        // The frame is read only after a match, so the test does not depend on what a failed match
        // leaves in it.
        EXPECT_EQ(matched ? frame : -1, c.frame) << c.pattern << " / " << c.file;
    }
}

TEST(FramePattern, FindsTheFramesOnDisk) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "varnel-frame-pattern-test";
    // The folder name is fixed, so leftovers of an interrupted run are cleared first; a stray
    // frame file would change the list expected below.
    fs::remove_all(folder);
    fs::create_directories(folder / "shot.0005.png");  // a folder with a frame's name is found: rendering it fails
    // Only 0001 and 0003 fit the pattern here; the others miss by padding, by prefix or by
    // extension.
    for (const char* name : {"shot.0001.png", "shot.0003.png", "shot.01.png", "other.0002.png", "shot.0002.jpg"})
        std::ofstream(folder / name) << "x";
    const FramePattern pattern = FramePattern::Parse((folder / "shot.%04d.png").string());
    // Directory iteration has no specified order, so this exact comparison requires FramesOnDisk
    // to sort its result.
    EXPECT_EQ(pattern.FramesOnDisk(), (std::vector<int64_t>{1, 3, 5}));
    // A folder without matching files gives an empty list, whereas the missing folder below is an
    // input error, not a usage error.
    EXPECT_EQ(FramePattern::Parse((folder / "none.####.png").string()).FramesOnDisk(), std::vector<int64_t>{});
    try {
        (void)FramePattern::Parse((folder / "missing" / "shot.%04d.png").string()).FramesOnDisk();
        ADD_FAILURE() << "a missing folder was listed";
    } catch (const CommandFailure& e) {
        EXPECT_EQ(e.ExitCode(), varnelhost::kExitInput) << e.what();
    }
    fs::remove_all(folder);
}

TEST(FrameList, ReadsRangesStepsAndLists) {
    struct Case {
        const char* text;
        std::vector<int64_t> frames;
    };
    // Range ends are inclusive, and the result is sorted with duplicates dropped: 5,1,5,1-2
    // expands to 5, 1, 5, 1, 2 and comes back as 1, 2, 5.
    const Case cases[] = {
        {"7", {7}},
        {"0", {0}},
        {"1-5", {1, 2, 3, 4, 5}},
        {"3-3", {3}},
        {"1-10x3", {1, 4, 7, 10}},
        {"1-9x4", {1, 5, 9}},
        {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
        {"9-12,1,5", {1, 5, 9, 10, 11, 12}},
        {"5,1,5,1-2", {1, 2, 5}},
        {"999999999", {999999999}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFrameList(c.text), c.frames) << c.text;
}

TEST(FrameList, RefusesWhatIsNoList) {
    // Size is limited in two ways: 1000000000 is one above the largest frame accepted earlier, and
    // 0-2000000 has small ends but would expand to 2000001 frames. The twenty-digit number exceeds
    // int64_t, so it must be refused rather than wrapped.
    const char* cases[] = {"",     "5-1",      "1-5x0",       "a",          "1,,2",        "1,",        "-3",
                           "1-",   "1-5x",     "x2",          "1-5x2x2",    "+4",          " 4",        "4 ",
                           "1.5",  "0-2000000", "1000000000", "99999999999999999999", "1-999999999"};
    for (const char* text : cases) {
        try {
            const std::vector<int64_t> frames = ParseFrameList(text);
            ADD_FAILURE() << "'" << text << "' was read as " << frames.size() << " frames";
        } catch (const CommandFailure& e) {
            EXPECT_EQ(e.ExitCode(), varnelhost::kExitUsage) << text;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix check.
            EXPECT_EQ(std::string(e.what()).rfind("--frames ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
