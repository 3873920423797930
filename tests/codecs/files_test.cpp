// Reading whole files and writing them atomically: only regular files are
// read (nothing blocks on a FIFO), and a write either replaces the target
// whole or leaves it as it was, with no temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "hostsim/core/error.h"
#include "hostsim/io/files.h"
#include "hostsim/io/frame_memory.h"
#include "hostsim/io/path.h"
#include "tests/support/module_under_test.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test.
std::string Folder(const std::string& name) {
    const std::string dir = testsupport::BinDir() + "/files-test-" + name;
    // Nothing removes the folder after the test, so it is cleared here. Files of an earlier run
    // would otherwise turn up in what Names returns.
    fs::remove_all(hostsim::PathFromUtf8(dir));
    fs::create_directories(hostsim::PathFromUtf8(dir));
    return dir;
}

void Put(const std::string& path, const std::string& text) {
    // Binary mode keeps Windows from turning line feeds into two characters. The stream is a
    // temporary and closes at the end of the statement, so the content is in the file before the
    // caller goes on.
    std::ofstream(hostsim::PathFromUtf8(path), std::ios::binary) << text;
}

std::string Text(const std::string& path) { return testsupport::ReadFile(hostsim::PathFromUtf8(path)); }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The names in a folder: a failed write must leave nothing of its own.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostsim::PathFromUtf8(dir))) {
        names.push_back(hostsim::Utf8FromPath(entry.path().filename()));
    }
    // Directory iteration has no fixed order; sorting lets the tests compare with a written-out
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the message of the hostsim::Error that fn throws, and checks on the way that it is a
// single line. Without an exception the result is empty, so a comparison with an expected message
// fails then too. Exceptions of other types pass through to the test.
std::string Refusal(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const hostsim::Error& e) {
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        return e.what();
    }
    return "";
}

TEST(ReadDataFile, ReadsRegularFilesWithinTheirCap) {
    const std::string dir = Folder("read");
    const std::string file = dir + "/d\xC3\xA4ta.bin";
    // The length is given because the text contains a zero byte; without it the string would end
    // after the a. The zero and the line feed must both come back unchanged.
    Put(file, std::string("a\0b\nc", 5));
    // The cap is inclusive: 5 bytes pass with a cap of 5 and are refused with 4 below. In the same
    // way an empty file passes with a cap of 0.
    EXPECT_EQ(hostsim::ReadDataFile(file, 5), Bytes(std::string("a\0b\nc", 5)));
    Put(dir + "/empty", "");
    EXPECT_TRUE(hostsim::ReadDataFile(dir + "/empty", 0).empty());

    EXPECT_EQ(Refusal([&] { hostsim::ReadDataFile(file, 4); }), file + ": too large: 5 bytes (at most 4)");
    EXPECT_EQ(Refusal([&] { hostsim::ReadDataFile(dir, 100); }), dir + ": is a folder, not a file");
    const std::string missing = Refusal([&] { hostsim::ReadDataFile(dir + "/missing", 100); });
    // The reason after the path is the system's own wording, so only the start is compared on all
    // platforms and the full text on POSIX alone.
    EXPECT_EQ(missing.rfind(dir + "/missing: ", 0), 0u) << missing;
#if !defined(_WIN32)
    EXPECT_EQ(missing, dir + "/missing: " + hostsim::ErrnoText(ENOENT));
#endif
    try {
        // Refusal hands back only the text, so the call is made once more to look at the kind of
        // the error.
        hostsim::ReadDataFile(dir + "/missing", 100);
    } catch (const hostsim::Error& e) {
        EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Input);
    }
    // The byte C3 opens a two-byte UTF-8 sequence, and a bracket cannot continue it. The name is
    // refused as text.
    EXPECT_THROW(hostsim::ReadDataFile(std::string("bad\xC3("), 100), hostsim::Error);
}

#if !defined(_WIN32)
TEST(ReadDataFile, RefusesPipesAndDevicesWithoutBlocking) {
    const std::string dir = Folder("fifo");
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer would block an ordinary open for ever.
    auto reading = std::async(std::launch::async, [&] { return Refusal([&] { hostsim::ReadDataFile(fifo, 100); }); });
    // The wait has a limit so that a blocked read is reported as a failure and does not hang the
    // whole test run.
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end releases a reader that is stuck in its own open. Without that the
        // test could not end, as a future from std::async waits for its thread when destroyed.
        // O_NONBLOCK makes this open fail at once, not block in turn, if no reader is there.
        const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "reading the FIFO blocked";
        reading.wait();
        close(unblock);
    }
    EXPECT_EQ(reading.get(), fifo + ": is a pipe, not a regular file");
    EXPECT_EQ(Refusal([&] { hostsim::ReadDataFile("/dev/null", 100); }), "/dev/null: is a device, not a regular file");
}
#endif

TEST(WriteFileAtomically, CreatesAndReplacesWholeFiles) {
    const std::string dir = Folder("write");
    const std::string file = dir + "/out-\xE2\x9C\x93.bin";
    hostsim::WriteFileAtomically(file, Bytes("first"));
    EXPECT_EQ(Text(file), "first");
    // The content first grows and then shrinks to nothing, so bytes surviving from the previous
    // version would show at either step.
    hostsim::WriteFileAtomically(file, Bytes("second, longer"));
    EXPECT_EQ(Text(file), "second, longer");
    hostsim::WriteFileAtomically(file, {});
    EXPECT_EQ(Text(file), "");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out-\xE2\x9C\x93.bin"});
}

TEST(WriteFileAtomically, RefusedTargetsAreLeftAsTheyWere) {
    const std::string dir = Folder("refused");
    fs::create_directories(hostsim::PathFromUtf8(dir + "/sub"));
    // A file inside makes it visible if the folder were emptied or replaced by the write.
    Put(dir + "/sub/inside", "kept");
    EXPECT_EQ(Refusal([&] { hostsim::WriteFileAtomically(dir + "/sub", Bytes("x")); }),
              dir + "/sub: is a folder, not a file");
    EXPECT_EQ(Text(dir + "/sub/inside"), "kept");
    const std::string noFolder = Refusal([&] { hostsim::WriteFileAtomically(dir + "/none/out.png", Bytes("x")); });
    EXPECT_EQ(noFolder.rfind(dir + "/none/out.png: ", 0), 0u) << noFolder;
    // The prefix adds 15 characters to the folder's name, so more than 16 means that at least two
    // characters of a reason follow it.
    EXPECT_GT(noFolder.size(), dir.size() + 16);
    // The absent folder was not created on the way, and no temporary is left beside sub.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"sub"});
}

#if !defined(_WIN32)
TEST(WriteFileAtomically, RefusesAFifoTargetWithoutOpeningIt) {
    const std::string dir = Folder("fifo-target");
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Refusal([&] { hostsim::WriteFileAtomically(fifo, Bytes("x")); }), fifo + ": is a pipe, not a regular file");
    struct stat info {};
    // lstat describes the name itself. The next line shows that it is still the pipe and that no
    // regular file was renamed over it.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"pipe"});
}

TEST(WriteFileAtomically, ReplacesTheFileALinkNamesAndKeepsTheLink) {
    const std::string dir = Folder("link");
    fs::create_directories(dir + "/real");
    Put(dir + "/real/target.png", "old");
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so a writer that follows links by hand has to join the two.
    fs::create_symlink("real/target.png", dir + "/link.png");
    hostsim::WriteFileAtomically(dir + "/link.png", Bytes("new"));
    // symlink_status looks at the link without following it. Had the new file been renamed over
    // the link, this would report a regular file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir + "/link.png")));
    EXPECT_EQ(Text(dir + "/real/target.png"), "new");
    // A link to a link, and a link to a file not yet there.
    fs::create_symlink("link.png", dir + "/chain.png");
    // The write passes through chain.png and link.png to real/target.png, so the last file is the
    // one that changes.
    hostsim::WriteFileAtomically(dir + "/chain.png", Bytes("newer"));
    EXPECT_EQ(Text(dir + "/real/target.png"), "newer");
    fs::create_symlink(dir + "/real/later.png", dir + "/dangling.png");
    hostsim::WriteFileAtomically(dir + "/dangling.png", Bytes("made"));
    EXPECT_EQ(Text(dir + "/real/later.png"), "made");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir + "/dangling.png")));
    // A temporary left beside the real file would appear here as a third name.
    EXPECT_EQ(Names(dir + "/real"), (std::vector<std::string>{"later.png", "target.png"}));
    // A link to a folder is refused as the folder is.
    fs::create_directory_symlink("real", dir + "/folder-link");
    EXPECT_EQ(Refusal([&] { hostsim::WriteFileAtomically(dir + "/folder-link", Bytes("x")); }),
              dir + "/folder-link: is a folder, not a file");
}

TEST(WriteFileAtomically, KeepsTheTargetsPermissions) {
    const std::string dir = Folder("mode");
    Put(dir + "/script", "old");
    // chmod is not subject to the umask, so the mode is exactly 0750. It differs from the 0644 or
    // 0600 that a newly created file commonly has, so a replacement that did not take over the old
    // mode would be noticed.
    ASSERT_EQ(chmod((dir + "/script").c_str(), 0750), 0);
    hostsim::WriteFileAtomically(dir + "/script", Bytes("new"));
    struct stat info {};
    ASSERT_EQ(stat((dir + "/script").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string dir = Folder("failed");
    const std::string file = dir + "/frame.png";
    Put(file, "the old frame");
    // Files may grow to 64 bytes only: the write of the temporary fails
    // part-way, after it was created (EFBIG, SIGXFSZ ignored).
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of this signal ends the process. Ignored, it leaves the write to fail
    // with EFBIG, which the code under test can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, which is what the restoring call relies on.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string refusal = Refusal([&] { hostsim::WriteFileAtomically(file, std::vector<uint8_t>(1000, 'n')); });
    // The limit and the signal handling apply to the whole process, so both are put back before
    // the checks and before another test writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(refusal, file + ": " + hostsim::ErrnoText(EFBIG));
    // The failure hit the temporary, and the target is touched only once that is complete, so the
    // old content is still whole.
    EXPECT_EQ(Text(file), "the old frame");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"frame.png"});
}
#endif

TEST(Paths, Utf8NamesRoundTripAndBadTextIsRefused) {
    // Names with characters of two, three and four bytes, beside a plain ASCII one.
    for (const std::string name : {"plain.png", "m\xC3\xA4tte-\xE2\x9C\x93.png", "\xF0\x9F\x8E\x9E.png"}) {
        EXPECT_EQ(hostsim::Utf8FromPath(hostsim::PathFromUtf8(name)), name);
    }
    // One case for each way to be invalid: a wrong continuation byte, a sequence cut short, an
    // encoded surrogate, an overlong form of the slash, and a value above U+10FFFF.
    for (const std::string bad : {"\xC3(", "\xE2\x9C", "\xED\xA0\x80", "\xC0\xAF", "\xF5\x80\x80\x80"}) {
        try {
            hostsim::PathFromUtf8(bad);
            ADD_FAILURE() << "accepted";
        } catch (const hostsim::Error& e) {
            // Text that is no valid path counts as a usage error, whereas a well-formed path to a
            // missing file is an input error, as the ReadDataFile test shows.
            EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Usage);
            EXPECT_NE(std::string(e.what()).find("not valid UTF-8"), std::string::npos);
        }
    }
}

TEST(FrameBytes, LargeFramesStartOnAHugePageAndKeepTheirBytes) {
    // Sizes around where a frame gets a mapping of its own (2 MiB), and a
    // 1920x1080 frame; a copy, a move and a regrown buffer keep every byte.
    for (const size_t bytes : {size_t{100}, (size_t{2} << 20) - 1, size_t{2} << 20, size_t{4} * 1920 * 1080 + 4}) {
        hostsim::FrameBytes frame(bytes);
        // The first term alone repeats every 256 bytes. Adding i >> 13 changes the pattern from
        // one 8 KiB block to the next, so neighbouring blocks that changed places would be found.
        for (size_t i = 0; i < bytes; ++i) frame[i] = uint8_t(i * 31 + (i >> 13));
        // Alignment is asked for only in builds that use mappings and from 2 MiB upwards; the size
        // one byte below that is left out.
        if (hostsim::kFrameMappings && bytes >= (size_t{2} << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.data()) % (size_t{2} << 20), 0u) << bytes;
        }
        // Taken before the move, because frame may no longer be relied on for its bytes
        // afterwards. The copy is the reference for the checks below.
        const hostsim::FrameBytes copy = frame;
        hostsim::FrameBytes moved = std::move(frame);
        // The growth takes the small sizes across the 2 MiB mark: 100 bytes become 2097252. The
        // old bytes thus have to move into a buffer of the other kind, and the added ones are
        // 0x5A.
        moved.resize(bytes + (size_t{2} << 20), 0x5A);
        // Compares only the original length; moved is longer, so reading that far in it stays
        // within bounds.
        ASSERT_TRUE(std::equal(copy.begin(), copy.end(), moved.begin())) << bytes;
        EXPECT_EQ(moved.back(), 0x5A);
        EXPECT_TRUE(copy == std::vector<uint8_t>(copy.begin(), copy.end()));
    }
}

}  // namespace
