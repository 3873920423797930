// varnel-host render on sequences, as people run it on a workstation or a
// farm: frames identical to single-frame renders on any number of workers,
// one line and a documented exit code for every fault while the other
// frames go on, nothing half-written under a target name, re-runs that skip
// what is done, and data apart from status on the two streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostsim/cli/exit_codes.h"
#include "hostsim/codecs/codec.h"
#include "nlohmann/json.hpp"
#include "tests/support/module_under_test.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace varnelhost;

// The layer is twice the matte's 12 by 8 in both directions, so the sizes differ and a keyed
// render has to scale the matte into a layer-sized world first.
constexpr uint32_t kW = 24, kH = 16;

// Red and blue depend on the frame, so frames 1 to 4 all differ. Red may wrap in uint8_t: column
// 23 of frame 4 gives 230 + 160 = 390, stored as 134. Alpha is 255 throughout, so a lower alpha in
// an output has to come from keying.
hostsim::Image Layer(int frame) {
    hostsim::Image image;
    image.width = kW;
    image.height = kH;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            image.rgba.insert(image.rgba.end(), {uint8_t(x * 10 + frame * 40), uint8_t(y * 15), uint8_t(frame * 60), 255});
    return image;
}

// Alpha ramps across, differently each frame; the colour is one grey, so
// its luma is not its alpha.
hostsim::Image Matte(int frame) {
    // Frame 0, the still matte, ramps from 0 to 11 * 23 = 253 without wrapping. Later frames wrap:
    // column 9 of frame 1 gives 207 + 50 = 257, stored as 1.
    hostsim::Image image;
    image.width = 12;
    image.height = 8;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 12; ++x) image.rgba.insert(image.rgba.end(), {200, 200, 200, uint8_t(x * 23 + frame * 50)});
    return image;
}

void Write(const fs::path& path, const hostsim::Image& image) { hostsim::WriteImage(path.string(), image); }

// Keeps a path with spaces together as one argument on the command line. A double quote inside the
// path is not escaped.
std::string Q(const fs::path& path) { return "\"" + path.string() + "\""; }

// What one run of the tool left behind. The exit code stays -1 until Render fills it in.
struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
    // Splits err at the newlines without adding an empty entry at the end: "a\nb\n" gives two
    // lines, and so does "a\nb". Empty text gives none, which lets a test ask for silence by a
    // count of 0.
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < err.size()) {
            const size_t end = err.find('\n', start);
            // Without a further newline, end is npos and the count is larger than the text that is
            // left; substr then stops at the end of the text.
            lines.push_back(err.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
};

// Gives each test a folder named after it, holding four layer frames, four matte frames, one still
// matte and an empty folder for outputs. A test runs the tool through Render, which captures the
// exit code and both streams, and then judges the files through Written, Leftovers and Read.
class BatchCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::absolute(fs::path(testsupport::BinDir()) / "cli-batch" /
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same name. The fault test also
        // relies on this, as it calls SetUp again to undo the damage of the case before.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        for (int f = 1; f <= 4; ++f) {
            Write(Frame("L", f), Layer(f));
            Write(Frame("m", f), Matte(f));
        }
        Write(dir_ / "matte.png", Matte(0));
    }
    void TearDown() override {
        // With an error_code, a removal that fails is ignored and does not throw out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Builds the path of one numbered file, padded to four digits: Frame("k", 2, "out") is
    // out/k.0002.png below dir_. The padding has to agree with the %04d and #### patterns given to
    // the tool, or the tests would look for other files than it writes.
    fs::path Frame(const std::string& stem, int f, const std::string& folder = "") const {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04d", f);
        return (folder.empty() ? dir_ : dir_ / folder) / (stem + "." + digits + ".png");
    }
    std::string Layers() const { return Q(dir_ / "L.%04d.png"); }
    // Spells the frame counter as #### where Layers uses %04d, so a sequence run covers both
    // spellings.
    std::string Outputs() const { return Q(dir_ / "out" / "k.####.png"); }

    // Runs the tool once and reads back its two streams from files. Those files lie in dir_ and
    // not in out, so Leftovers does not count them. shellPrefix is for shell commands that must
    // take effect before the tool starts, such as a ulimit.
    Outcome Render(const std::string& arguments, const std::string& shellPrefix = "") const {
        Outcome run;
        const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
        run.exit = testsupport::RunVarnelHostStreams(arguments, out, err, shellPrefix);
        run.out = testsupport::ReadFile(out);
        run.err = testsupport::ReadFile(err);
        // Only err is stripped of carriage returns. With "-o -", out holds the bytes of a PNG,
        // where a 13 is data and must stay.
        run.err.erase(std::remove(run.err.begin(), run.err.end(), '\r'), run.err.end());  // Windows text mode
        return run;
    }

    // Goes by the file's name alone, for frames 1 to 4; a test that cares about the content
    // compares the bytes itself.
    std::set<int> Written() const {
        std::set<int> frames;
        for (int f = 1; f <= 4; ++f)
            if (fs::exists(Frame("k", f, "out"))) frames.insert(f);
        return frames;
    }
    // Anything in the output folder that is not a finished frame.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, so it serves as a test for a
            // prefix. k.0001.png is passed over, while k.0001.png.part and a.png are both
            // reported.
            if (name.rfind("k.", 0) != 0 || name.find(".part") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    fs::path dir_;
};

hostsim::Image Read(const fs::path& path) { return hostsim::ReadImage(path.string()); }

// Takes the bytes at 3, 7, 11 and so on, the alpha of each RGBA pixel.
std::vector<uint8_t> Alphas(const hostsim::Image& image) {
    std::vector<uint8_t> alphas;
    for (size_t i = 3; i < image.rgba.size(); i += 4) alphas.push_back(image.rgba[i]);
    return alphas;
}

// Renders the four frames one process at a time, then as a sequence under several worker settings,
// and compares the files byte for byte. The outer loop does this once with one still matte for all
// frames and once with a matte for each frame.
TEST_F(BatchCli, SequencesMatchSingleFrameRendersOnAnyNumberOfWorkers) {
    for (const bool matteSequence : {false, true}) {
        // The reference: one process a frame.
        std::vector<std::string> single;
        for (int f = 1; f <= 4; ++f) {
            const fs::path matte = matteSequence ? Frame("m", f) : dir_ / "matte.png";
            const fs::path file = dir_ / ("single." + std::to_string(f) + ".png");
            const Outcome run = Render("render -q --layer " + Q(Frame("L", f)) + " --matte " + Q(matte) + " -o " + Q(file));
            ASSERT_EQ(run.exit, 0) << run.err;
            single.push_back(testsupport::ReadFile(file));
        }
        // Only the alphas are compared, because the layers' colours differ between frames in any
        // case. With the still matte, frames 1 and 2 must have equal alphas; with the sequence
        // they must differ, which shows that frame 2 was not keyed with frame 1's matte.
        const auto alpha1 = Alphas(Read(dir_ / "single.1.png")), alpha2 = Alphas(Read(dir_ / "single.2.png"));
        EXPECT_NE(std::count(alpha1.begin(), alpha1.end(), 255), std::ptrdiff_t(alpha1.size()));  // keyed
        EXPECT_EQ(alpha1 != alpha2, matteSequence);  // each frame keyed with its own matte

        const std::string matte = matteSequence ? Q(dir_ / "m.%04d.png") : Q(dir_ / "matte.png");
        // The empty entry leaves the number of workers to the tool, and "--instances 2" gives
        // three workers fewer instances than there are workers.
        for (const char* workers : {"-j 1", "-j 3", "-j 3 --instances 3", "-j 3 --instances 2", ""}) {
            // Emptied before each setting, or a file from the setting before could pass for this
            // one's output.
            fs::remove_all(dir_ / "out");
            fs::create_directories(dir_ / "out");
            const Outcome run = Render("render -q --layer " + Layers() + " --matte " + matte + " -o " + Outputs() + " " +
                                   workers);
            ASSERT_EQ(run.exit, 0) << workers << ": " << run.err;
            EXPECT_EQ(run.err, "") << workers;
            for (int f = 1; f <= 4; ++f)
                EXPECT_EQ(testsupport::ReadFile(Frame("k", f, "out")), single[size_t(f - 1)])
                    << "frame " << f << ", " << workers << (matteSequence ? ", matte sequence" : "");
        }
    }
}

// The tool keys from and into the decoded rows; the host library's own
// RenderFrame, which makes and returns pictures, is the reference.
TEST_F(BatchCli, KeysAsTheHostLibraryRendersAFrame) {
    const Outcome run = Render("render -q -j 3 --method luma --reverse --layer " + Layers() + " --matte " +
                               Q(dir_ / "m.%04d.png") + " -o " + Outputs());
    ASSERT_EQ(run.exit, 0) << run.err;
    std::unique_ptr<hostsim::Session> session = testsupport::BuiltSession();
    // The session starts with frame 1's matte; in the loop, registeredMatte then names the matte
    // that belongs to each frame, as the tool's matte pattern does.
    session->ChooseMatte(Frame("m", 1).string());
    session->SetMethod(hostsim::Method::Luma);
    session->SetReverse(true);
    for (int f = 1; f <= 4; ++f) {
        hostsim::FrameOptions options;
        options.registeredMatte = Frame("m", f).string();
        const hostsim::Frame reference = session->RenderFrame(Read(Frame("L", f)), options);
        ASSERT_EQ(reference.result, 0);
        // Makes sure the reference was keyed: without its matte, the comparison below would be
        // against a picture that says nothing about keying.
        ASSERT_TRUE(reference.matteHad);
        // Compares decoded pixels and not file bytes, since the reference is a picture in memory
        // that was never encoded.
        EXPECT_EQ(Read(Frame("k", f, "out")).rgba, reference.output.rgba) << "frame " << f;
    }
    session->TearDown();
}

// Runs a table of faults. For each case it restores the inputs, does the damage, runs the tool and
// checks the exit code, the frames that were still written, that no partial file is left, and the
// number and text of the lines on stderr.
TEST_F(BatchCli, FaultsGiveTheirExitCodeWhileTheOtherFramesGoOn) {
    const std::string bin = testsupport::BinDir();
#if defined(_WIN32)
    const std::string crashing = Q(bin + "/CrashingKey.dll"), failing = Q(bin + "/FailingKey.dll");
#else
    const std::string crashing = Q(bin + "/libCrashingKey.so"), failing = Q(bin + "/libFailingKey.so");
#endif
    struct Case {
        const char* name;
        // Runs after SetUp, on whole inputs. Cases whose fault lies in the arguments or in the
        // module use none.
        std::function<void()> damage;
        std::string arguments;
        int exit;
        std::string fault;  // in every line on stderr
        size_t lines;       // on stderr (-q: errors only)
        std::set<int> written;
    };
    // The range 1-4 is given outright, so a deleted layer file is a frame that fails and not
    // merely a shorter sequence. No matte is named here; the cases that need one append it.
    const std::string base = "--layer " + Layers() + " -o " + Outputs() + " --frames 1-4 -j 2 ";
    const std::string matteSequence = " --matte " + Q(dir_ / "m.%04d.png");
    const auto none = [] {};
    // The line counts follow from one line for each failed frame: one missing layer gives 1, a
    // still matte that cannot be decoded fails all four frames and gives 4. The crash gives 1
    // because it ends the whole process. The fail-fast case uses -j 1 to make its result certain:
    // frame 1 is finished before frame 2 fails, and frames 3 and 4 are not begun, so {1} is
    // written. With more workers, frame 3 could already be under way.
    const Case cases[] = {
        {"a layer frame missing", [&] { fs::remove(Frame("L", 2)); }, base, kExitInput, "frame 2 (", 1, {1, 3, 4}},
        {"a layer frame that is a folder",
         [&] {
             // The file has to go first, since a folder cannot be created under a name that a file
             // holds.
             fs::remove(Frame("L", 3));
             fs::create_directories(Frame("L", 3));
         },
         base, kExitInput, "not a file", 1, {1, 2, 4}},
        {"a truncated layer frame",
         [&] {
             // Read in full before the stream below opens the same file, because opening it with
             // trunc empties it.
             const std::string bytes = testsupport::ReadFile(Frame("L", 2));
             std::ofstream(Frame("L", 2), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
         },
         base, kExitInput, "frame 2 (", 1, {1, 3, 4}},
        {"a matte frame missing", [&] { fs::remove(Frame("m", 4)); }, base + matteSequence, kExitMatte, "frame 4 (", 1,
         {1, 2, 3}},
        {"a matte frame missing, black asked for", [&] { fs::remove(Frame("m", 4)); },
         base + matteSequence + " --missing-matte black", kExitOk, "", 0, {1, 2, 3, 4}},
        {"a matte frame missing, black asked for, strict", [&] { fs::remove(Frame("m", 4)); },
         base + matteSequence + " --missing-matte black --strict", kExitMatte, "--strict", 1, {1, 2, 3}},
        {"an undecodable still matte, fail asked for",
         [&] { std::ofstream(dir_ / "matte.png", std::ios::trunc) << "not a picture"; },
         base + " --matte " + Q(dir_ / "matte.png") + " --missing-matte fail", kExitMatte, "the matte could not be had", 4, {}},
        {"fail fast stops at the first fault", [&] { fs::remove(Frame("L", 2)); }, base + " --fail-fast -j 1",
         kExitInput, "frame 2 (", 1, {1}},
        {"a module that answers an error", none, base + " --module " + failing, kExitModuleResult, "error 4", 4, {}},
        {"a module that crashes", none, base + " --module " + crashing, kExitCrash, "the module crashed", 1, {}},
        {"a pattern that matches nothing", none,
         "--layer " + Q(dir_ / "none.%04d.png") + " -o " + Outputs(), kExitInput, "no files match", 1, {}},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
        // A crash ends the process with its workers unjoined, which the thread
        // sanitizer reports in place of the crash line.
        if (c.exit == kExitCrash) continue;
#endif
        // The framework calls SetUp once for the whole test; this call gives each case undamaged
        // inputs and an empty output folder, so the cases do not depend on their order.
        SetUp();
        ASSERT_EQ(Written(), std::set<int>{}) << c.name;
        c.damage();
        const Outcome run = Render("render -q " + c.arguments);
        EXPECT_EQ(run.exit, c.exit) << c.name << ": " << run.err;
        EXPECT_EQ(Written(), c.written) << c.name;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.name;
        const std::vector<std::string> lines = run.errLines();
        EXPECT_EQ(lines.size(), c.lines) << c.name << ":\n" << run.err;
        // A case that expects no lines has an empty fault text and does not enter this loop, its
        // count having been checked above.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("varnel-host: ", 0), 0u) << c.name << ": " << line;
            EXPECT_NE(line.find(c.fault), std::string::npos) << c.name << ": " << line;
        }
    }
}

// Each case must end with its exit code and a single line on stderr, with stdout empty, the
// layer's bytes unchanged and no output made. The inputs are not rebuilt between cases, so a case
// that wrote something would also disturb the ones after it; this is why the checks on files stand
// inside the loop.
TEST_F(BatchCli, RefusesBeforeAnyWork) {
    const fs::path layer = Frame("L", 1);
    const std::string layerBytes = testsupport::ReadFile(layer);
    std::error_code ec;
    // A second name for the layer's own data: the path differs, yet writing to it would overwrite
    // the input. Where hard links cannot be made, ec is set and the case that needs the link is
    // left out.
    fs::create_hard_link(layer, dir_ / "out" / "link.png", ec);
    struct Case {
        std::string arguments;
        int exit;
        const char* fault;
    };
    // A path such as out/../L.0001.png leads back to the layer under another spelling, so
    // comparing the texts of the paths would not reveal that output and input are one file. The
    // second case asks the same of a pattern, where the clash shows only once both are expanded to
    // frames.
    std::vector<Case> cases = {
        {"--layer " + Q(layer) + " -o " + Q(dir_ / "out" / ".." / "L.0001.png"), kExitUsage, "is the input"},
        {"--layer " + Layers() + " -o " + Q(dir_ / "out" / ".." / "L.####.png"), kExitUsage, "is the input"},
        {"--layer " + Layers() + " --matte " + Q(dir_ / "m.%04d.png") + " -o " + Q(dir_ / "m.%04d.png"), kExitUsage,
         "is the input"},
        {"--layer " + Q(layer) + " -o " + Q(dir_ / "out" / "a.png") + " --sheet " + Q(dir_ / "out" / "a.png"),
         kExitUsage, "also written as"},
        {"--layer " + Q(layer) + " --save-project " + Q(layer), kExitUsage, "is the input"},
        {"--layer " + Q(layer) + " -o " + Q(dir_ / "out" / "a.jpg"), kExitUsage, "JPEG"},
        {"--layer " + Q(layer) + " -o " + Q(dir_ / "nowhere" / "a.png"), kExitOutput, "no such folder"},
        {"--layer " + Layers() + " -o " + Q(dir_ / "out" / "a.png"), kExitUsage, "frame counter"},
        {"--layer " + Layers() + " --frames 4-1", kExitUsage, "runs backwards"},
        {"--layer " + Layers() + " -j 0", kExitUsage, "--jobs"},
        {"--layer " + Layers() + " --missing-matte grey", kExitUsage, "--missing-matte"},
        {"--layer " + Q(layer) + " -o - --json", kExitUsage, "standard output"},
        {"--layer " + Q(dir_ / "L.%04d.%04d.png"), kExitUsage, "more than one frame counter"},
    };
    if (!ec) cases.push_back({"--layer " + Q(layer) + " -o " + Q(dir_ / "out" / "link.png"), kExitUsage, "is the input"});
    for (const Case& c : cases) {
        const Outcome run = Render("render " + c.arguments);
        EXPECT_EQ(run.exit, c.exit) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.errLines().size(), 1u) << c.arguments << ": " << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(testsupport::ReadFile(layer), layerBytes) << c.arguments;
        EXPECT_EQ(Written(), std::set<int>{}) << c.arguments;
        EXPECT_FALSE(fs::exists(dir_ / "out" / "a.png")) << c.arguments;
    }
}

TEST_F(BatchCli, RerunsKeepOrSkipWhatIsThere) {
    // Both reruns repeat this command with one option added, so a frame that is rendered again
    // must come out with the same bytes as in the first run.
    const std::string run = "render -q --layer " + Layers() + " --matte " + Q(dir_ / "matte.png") + " -o " + Outputs();
    ASSERT_EQ(Render(run).exit, 0);
    const std::string whole2 = testsupport::ReadFile(Frame("k", 2, "out"));
    const std::string cut = whole2.substr(0, whole2.size() / 2);
    const std::string other = testsupport::ReadFile(Frame("L", 1));  // a whole picture, not this frame's
    // Leaves a different state in each frame: 1 is whole, 2 is cut in half, 3 holds a complete but
    // wrong picture and 4 is gone. It is called before each rerun, because a rerun fills in what
    // is missing.
    const auto damage = [&] {
        std::ofstream(Frame("k", 2, "out"), std::ios::binary | std::ios::trunc) << cut;
        std::ofstream(Frame("k", 3, "out"), std::ios::binary | std::ios::trunc) << other;
        fs::remove(Frame("k", 4, "out"));
    };

    damage();
    Outcome kept = Render(run + " -n --json");
    EXPECT_EQ(kept.exit, 0) << kept.err;
    EXPECT_EQ(testsupport::ReadFile(Frame("k", 2, "out")), cut);  // -n never touches an existing file
    EXPECT_EQ(testsupport::ReadFile(Frame("k", 3, "out")), other);
    EXPECT_TRUE(fs::exists(Frame("k", 4, "out")));
    nlohmann::json summary = nlohmann::json::parse(kept.out);
    // With -n, existence alone decides: frames 1, 2 and 3 have a file and are skipped, whatever is
    // in it, and only frame 4 is written.
    EXPECT_EQ(summary["skipped"], 3);
    EXPECT_EQ(summary["written"], 1);

    damage();
    Outcome skipped = Render(run + " --skip-existing --json");
    EXPECT_EQ(skipped.exit, 0) << skipped.err;
    EXPECT_EQ(testsupport::ReadFile(Frame("k", 2, "out")), whole2);  // a cut-off file is rendered again
    EXPECT_EQ(testsupport::ReadFile(Frame("k", 3, "out")), other);   // a whole picture is left
    EXPECT_TRUE(fs::exists(Frame("k", 4, "out")));
    summary = nlohmann::json::parse(skipped.out);
    // perFrame counts from 0 while the frames count from 1, so entry 1 is the cut-off frame 2.
    const std::vector<std::string> statuses = {summary["perFrame"][0]["status"], summary["perFrame"][1]["status"],
                                               summary["perFrame"][2]["status"], summary["perFrame"][3]["status"]};
    // --skip-existing asks whether a file is a complete picture, not whether it is the right one:
    // frame 3 is skipped with the wrong content, while frames 2 and 4 are written.
    EXPECT_EQ(statuses, (std::vector<std::string>{"skipped", "written", "skipped", "written"}));
}

// Checks which stream carries what, for a still, a still piped to stdout, a sequence with a JSON
// summary, and runs with and without progress. Frame 3's layer is removed half-way through, and
// the runs after that depend on it.
TEST_F(BatchCli, DataOnStdoutStatusAndProgressOnStderr) {
    const std::string layer = Q(Frame("L", 2)), matte = Q(dir_ / "matte.png");
    // A still: status lines on stderr, nothing on stdout.
    const Outcome still = Render("render --layer " + layer + " --matte " + matte + " -o " + Q(dir_ / "still.png"));
    ASSERT_EQ(still.exit, 0) << still.err;
    EXPECT_EQ(still.out, "");
    EXPECT_NE(still.err.find("wrote "), std::string::npos) << still.err;
    EXPECT_NE(still.err.find("render: 0"), std::string::npos) << still.err;
    // -o - puts the very same PNG on stdout.
    const Outcome piped = Render("render -q --layer " + layer + " --matte " + matte + " -o -");
    EXPECT_EQ(piped.exit, 0) << piped.err;
    EXPECT_EQ(piped.out, testsupport::ReadFile(dir_ / "still.png"));
    EXPECT_EQ(piped.err, "");

    // --json: the summary alone on stdout, one entry a frame.
    fs::remove(Frame("L", 3));
    const Outcome json = Render("render --layer " + Layers() + " --matte " + matte + " --frames 1-4 -o " + Outputs() +
                            " --json --progress");
    // One failed frame decides the exit code of the whole run, although the other three were
    // written.
    EXPECT_EQ(json.exit, kExitInput) << json.err;
    const nlohmann::json summary = nlohmann::json::parse(json.out);
    EXPECT_EQ(summary["exit"], kExitInput);
    // An assertion and not an expectation, because the loop below indexes four entries.
    ASSERT_EQ(summary["perFrame"].size(), 4u);
    for (int f = 1; f <= 4; ++f) {
        const nlohmann::json& entry = summary["perFrame"][size_t(f - 1)];
        EXPECT_EQ(entry["frame"], f);
        EXPECT_EQ(entry["file"], Frame("k", f, "out").string());
        EXPECT_GE(entry["seconds"].get<double>(), 0.0);
        EXPECT_EQ(entry["status"], f == 3 ? "failed" : "written");
        EXPECT_EQ(entry["exit"], f == 3 ? kExitInput : kExitOk);
        EXPECT_EQ(entry["matteHad"], f != 3);
        // A default-made json value is null: the frame without a layer has no module result, which
        // is not the same as the result 0 of a frame that went well.
        EXPECT_EQ(entry["result"], f == 3 ? nlohmann::json() : nlohmann::json(0));
    }
    // Progress counts the frames dealt with, the failed one included, so it reaches 4/4 with three
    // files written.
    EXPECT_NE(json.err.find("frames 4/4"), std::string::npos) << json.err;  // --progress off a terminal
    EXPECT_EQ(json.err.find('{'), std::string::npos) << json.err;

    // Without --progress off a terminal, and with -q, no progress.
    const Outcome plain = Render("render --layer " + Layers() + " --frames 1,2 -o " + Outputs());
    EXPECT_EQ(plain.exit, 0) << plain.err;
    EXPECT_EQ(plain.err.find("frames 2/2"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("frames: 2 written"), std::string::npos) << plain.err;
    // The frames are 1 and 2 because frame 3's layer is gone by now, and the run has to succeed.
    // Given together, -q wins over --progress.
    const Outcome quiet = Render("render -q --progress --layer " + Layers() + " --frames 1,2 -o " + Outputs());
    EXPECT_EQ(quiet.exit, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(BatchCli, EverydayConventions) {
    const Outcome version = Render("--version");
    EXPECT_EQ(version.exit, 0);
    // The macro has to be a string literal, as it is joined to the text before it at compile time.
    EXPECT_EQ(version.out.rfind("varnel-host " VARNEL_TOOL_VERSION, 0), 0u) << version.out;
    EXPECT_NE(version.out.find("version 0x00080000"), std::string::npos) << version.out;

    const Outcome typo = Render("rendr --layer x.png");
    EXPECT_EQ(typo.exit, kExitUsage);
    EXPECT_EQ(typo.err, "varnel-host: unknown subcommand 'rendr' (did you mean 'render'?)\n");

    // The last of a repeated option wins.
    const std::string common = "render -q --layer " + Q(Frame("L", 1)) + " --matte " + Q(dir_ / "matte.png") + " -o ";
    ASSERT_EQ(Render(common + Q(dir_ / "alpha.png") + " --method alpha").exit, 0);
    ASSERT_EQ(Render(common + Q(dir_ / "luma.png") + " --method luma").exit, 0);
    // Both -o and --method are given twice. The first values, nope.png and luma, must have no
    // effect: no file under the first name, and a picture equal to the one made with alpha alone.
    const Outcome twice = Render(common + Q(dir_ / "nope.png") + " -o " + Q(dir_ / "twice.png") +
                             " --method luma --method alpha");
    ASSERT_EQ(twice.exit, 0) << twice.err;
    EXPECT_FALSE(fs::exists(dir_ / "nope.png"));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "twice.png"), testsupport::ReadFile(dir_ / "alpha.png"));
    // Gives the comparison above its meaning: if alpha and luma made the same file, it would hold
    // whichever method had won.
    EXPECT_NE(testsupport::ReadFile(dir_ / "alpha.png"), testsupport::ReadFile(dir_ / "luma.png"));

    // The output's extension picks its format; the key is the same in each.
    for (const char* name : {"alpha.tga", "alpha.bmp"}) {
        ASSERT_EQ(Render(common + Q(dir_ / name) + " --method alpha").exit, 0) << name;
        EXPECT_EQ(Read(dir_ / name).rgba, Read(dir_ / "alpha.png").rgba) << name;
        // A PNG file begins with a fixed signature of 8 bytes, so this catches a PNG written under
        // a .tga or .bmp name, which equal pixels alone would not show.
        EXPECT_NE(testsupport::ReadFile(dir_ / name).substr(0, 8), testsupport::ReadFile(dir_ / "alpha.png").substr(0, 8));
    }
}

TEST_F(BatchCli, AProjectFindsItsMatteBesideItFromAnyFolder) {
    fs::create_directories(dir_ / "project" / "mattes");
    fs::copy_file(Frame("m", 2), dir_ / "project" / "mattes" / "m.png");
    // The matte named relative to the folder the tool runs in, the project saved elsewhere.
    const std::string matte = fs::relative(dir_ / "project" / "mattes" / "m.png").generic_string();
    const fs::path project = dir_ / "project" / "p.json";
    const Outcome saved = Render("render -q --layer " + Q(Frame("L", 1)) + " --matte " + matte + " --save-project " +
                             Q(project) + " -o " + Q(dir_ / "a.png"));
    ASSERT_EQ(saved.exit, 0) << saved.err;
    // No --matte is given here, so the matte can come only from the project. -q is left out as
    // well, so that a warning would be seen.
    const Outcome loaded = Render("render --layer " + Q(Frame("L", 1)) + " --project " + Q(project) + " -o " +
                              Q(dir_ / "b.png"));
    ASSERT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_EQ(loaded.err.find("warning"), std::string::npos) << loaded.err;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "b.png"), testsupport::ReadFile(dir_ / "a.png"));
    const auto alphas = Alphas(Read(dir_ / "b.png"));
    // Equality with a.png would also hold if both runs had gone without keying; an alpha other
    // than 255 rules that out.
    EXPECT_NE(std::count(alphas.begin(), alphas.end(), 255), std::ptrdiff_t(alphas.size()));  // keyed, not black
}

TEST_F(BatchCli, SixteenBitLayersAreNarrowedWithANote) {
    const std::string layer = Q(testsupport::SourceDir() + "/tests/render/inputs/sixteen-bit.png");
    const Outcome noted = Render("render --layer " + layer + " -o " + Q(dir_ / "out" / "n.png"));
    EXPECT_EQ(noted.exit, 0) << noted.err;
    EXPECT_NE(noted.err.find("narrowed to 8 with rounding"), std::string::npos) << noted.err;
    // The same layer with --strict: what was a note with exit code 0 becomes a fault that writes
    // no file, and it is reported even under -q.
    const Outcome strict = Render("render -q --strict --layer " + layer + " -o " + Q(dir_ / "out" / "s.png"));
    EXPECT_EQ(strict.exit, kExitMatte) << strict.err;
    EXPECT_NE(strict.err.find("narrowed"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "s.png"));
}

#if !defined(_WIN32)
TEST_F(BatchCli, AFailedWriteLeavesNothingUnderTheName) {
    // A noisy layer whose PNG cannot be small, written under a file-size limit
    // of 4 KB: the writes fail as on a full disk.
    hostsim::Image noisy;
    noisy.width = noisy.height = 128;
    uint32_t seed = 12345;
    // A linear congruential generator whose arithmetic wraps at 32 bits, started from a fixed seed
    // so that the picture is the same on each run. The top byte is used because the low bits of
    // such a generator repeat after short periods. The colours alone come to 128 * 128 * 3 = 49152
    // bytes of noise, far above the limit even after compression.
    for (size_t i = 0; i < size_t{4} * 128 * 128; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noisy.rgba.push_back(i % 4 == 3 ? 255 : uint8_t(seed >> 24));
    }
    for (int f = 1; f <= 3; ++f) Write(Frame("N", f), noisy);
    // The shell's file-size limit counts blocks of 512 bytes, and 8 * 512 = 4096. It is set in
    // front of the command, so it holds for that one run and not for the test process, which has
    // just written the large inputs.
    const Outcome run = Render("render -q --layer " + Q(dir_ / "N.%04d.png") + " -o " + Outputs(), "ulimit -f 8; ");
    EXPECT_EQ(run.exit, kExitOutput) << run.err;
    EXPECT_EQ(run.errLines().size(), 3u) << run.err;
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    // Neither a finished name nor a partial file may remain: a cut-off frame under its final name
    // would look like a finished one to a later run with -n.
    EXPECT_EQ(Written(), std::set<int>{});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    if (geteuid() != 0) {  // a read-only folder stops everyone but root
        // The owner may still list and enter the folder but can create no file in it.
        fs::permissions(dir_ / "out", fs::perms::owner_read | fs::perms::owner_exec);
        const Outcome readOnly = Render("render -q --layer " + Layers() + " -o " + Outputs());
        // Put back before the checks, so that the folder can be emptied by TearDown whatever they
        // find.
        fs::permissions(dir_ / "out", fs::perms::owner_all);
        EXPECT_EQ(readOnly.exit, kExitOutput) << readOnly.err;
        EXPECT_EQ(Written(), std::set<int>{});
    }
}
#endif

}  // namespace
