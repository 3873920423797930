// varnel-host render: frames keyed as a host makes them, a still or a whole
// sequence. Each frame's layer is decoded and handed over as BGRA
// (downsampled when asked), the matte chosen through the effect's dialog (a
// matte sequence registers each frame's file with the host before its
// render), the render command sent and the keyed frame written, with an
// optional contact sheet: layer, the matte as applied, result over a
// checkerboard. Frames are read, keyed and written on several workers that
// take turns in a few effect instances (a render is a small part of a
// frame's work next to decoding and encoding it), and come out with the
// pixels a single-frame run gives them (a large frame alone is encoded on
// several threads, so its file's chunks may be cut differently).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"
#include "hostsim/cli/crash_guard.h"
#include "hostsim/cli/frame_pattern.h"
#include "hostsim/cli/frame_pipeline.h"
#include "hostsim/cli/output_file.h"
#include "hostsim/cli/pictures.h"
#include "hostsim/cli/progress.h"
#include "hostsim/codecs/pixel_order.h"
#include "hostsim/io/path.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/services/media_rendering.h"
#include "nlohmann/json.hpp"

namespace varnelhost {
namespace {

namespace fs = std::filesystem;

// Most workers a run starts, whatever the machine.
constexpr size_t kMaxJobs = 256;
// Frames decoded ahead of the workers.
constexpr size_t kReadAhead = 2;

// The command line as parsed. For the names of files an empty string means that the option was not
// given, and the run tests for that instead of keeping separate flags.
struct RenderOptions {
    std::string module;
    std::string layer;
    std::string matte;
    std::string method = "alpha";
    bool reverse = false;
    std::string downsample = "1/1";
    std::string par = "1/1";
    std::string app = "HlDn";
    std::string output;
    std::string sheet;
    std::string project;
    std::string saveProject;
    std::string frames;
    size_t jobs = 0;  // 0: every core
    std::string missingMatte;  // "", "black" or "fail"
    bool strict = false;
    bool quiet = false;
    bool progress = false;
    bool json = false;
    bool noClobber = false;
    bool skipExisting = false;
    bool failFast = false;
    // Run caps this at the number of workers, so a larger value does not create instances that no
    // worker would use.
    size_t instances = 0;  // effect instances the workers share; 0: one for every eight workers
    bool methodGiven = false;   // with --project, only given options replace the project's values
    bool reverseGiven = false;
};

// A pattern option; a still name that only looks like a bad pattern ("50%.png") is taken as written.
FramePattern PatternOption(const std::string& option, const std::string& text) {
    try {
        return FramePattern::Parse(text);
    } catch (const CommandFailure& e) {
        std::error_code ec;
        // A name that fails to parse but exists on disk gives an empty pattern. The callers take
        // the empty Text() as the sign to use the option's own string.
        if (fs::exists(hostsim::PathFromUtf8(text), ec)) return FramePattern::Parse(std::string());
        throw CommandFailure(option + " " + e.what(), kExitUsage);
    }
}

// What a run renders: the frames and the file of each.
struct Plan {
    // An empty Text() stands for an option not given or for a name taken as written. The name
    // functions below tell the two apart by looking at the option itself.
    FramePattern layer, matte, output, sheet;
    std::string layerStill;  // the layer's name when PatternOption took it as written
    std::vector<int64_t> frames;
    bool sequence = false;  // frames are numbered (several files, or --frames given)
    // The --missing-matte policy once resolved: true leaves a frame unwritten when its matte could
    // not be had, false writes it with a warning.
    bool matteFails = false;

    std::string LayerName(int64_t f) const { return layerStill.empty() ? layer.Name(f) : layerStill; }
};

// Turns the options into a frame list and file patterns, and refuses combinations that cannot work
// before the module is loaded. The frames come from --frames, else from the files matching the
// layer's pattern, else from those matching the matte's, else it is one still that carries frame
// number 0.
Plan MakePlan(const RenderOptions& options) {
    Plan plan;
    plan.layer = PatternOption("--layer", options.layer);
    if (plan.layer.Text().empty()) plan.layerStill = options.layer;
    plan.matte = PatternOption("--matte", options.matte);
    // The standard output is no file name, so it gets an empty pattern. With more than one frame
    // the counter check below then refuses it.
    plan.output = options.output == "-" ? FramePattern::Parse("") : PatternOption("-o", options.output);
    plan.sheet = PatternOption("--sheet", options.sheet);
    if (!options.frames.empty()) {
        plan.frames = ParseFrameList(options.frames);
        // With --frames even one frame counts as a sequence, so its messages carry the frame
        // number and a missing matte fails it by default.
        plan.sequence = true;
    } else if (plan.layer.IsSequence() || plan.matte.IsSequence()) {
        // The layer decides which frames there are. The matte's files decide only for a still
        // layer, which is then keyed once for each of them.
        const FramePattern& source = plan.layer.IsSequence() ? plan.layer : plan.matte;
        plan.frames = source.FramesOnDisk();
        if (plan.frames.empty()) throw CommandFailure(source.Text() + ": no files match", kExitInput);
        plan.sequence = true;
    } else {
        plan.frames = {0};
    }
    // Without a counter, several frames would share one file name. A single frame may keep a plain
    // name, even when it was asked for with --frames.
    const bool several = plan.frames.size() > 1;
    if (several && !options.output.empty() && !plan.output.IsSequence()) {
        throw CommandFailure("-o " + options.output + ": " + std::to_string(plan.frames.size()) +
                                 " frames need a frame counter in the name (%04d or ####)",
                             kExitUsage);
    }
    if (several && !options.sheet.empty() && !plan.sheet.IsSequence()) {
        throw CommandFailure("--sheet " + options.sheet + ": " + std::to_string(plan.frames.size()) +
                                 " frames need a frame counter in the name (%04d or ####)",
                             kExitUsage);
    }
    // Picture bytes and the JSON summary would end up mixed in one stream.
    if (options.output == "-" && options.json) {
        throw CommandFailure("-o - and --json both want the standard output", kExitUsage);
    }
    // Unless the user chose, a sequence fails the frame and a still is written black with a
    // warning.
    const std::string policy = options.missingMatte.empty() ? (plan.sequence ? "fail" : "black") : options.missingMatte;
    plan.matteFails = policy == "fail";
    return plan;
}

// Gives an empty name when nothing is to be written and passes "-" through. Otherwise the pattern
// is filled in, so shot.####.png at frame 17 gives shot.0017.png, and a name taken as written is
// returned unchanged.
std::string OutputName(const Plan& plan, const RenderOptions& options, int64_t frame) {
    if (options.output.empty() || options.output == "-") return options.output;
    return plan.output.Text().empty() ? options.output : plan.output.Name(frame);
}

std::string SheetName(const Plan& plan, const RenderOptions& options, int64_t frame) {
    if (options.sheet.empty()) return "";
    return plan.sheet.Text().empty() ? options.sheet : plan.sheet.Name(frame);
}

// A still matte gives the same name for each frame; an empty name means no matte is chosen.
std::string MatteName(const Plan& plan, const RenderOptions& options, int64_t frame) {
    if (options.matte.empty()) return "";
    return plan.matte.Text().empty() ? options.matte : plan.matte.Name(frame);
}

// A name as the file system will resolve it, for comparing spellings.
std::string Normalised(const std::string& utf8) {
    std::error_code ec;
    fs::path absolute = fs::absolute(hostsim::PathFromUtf8(utf8), ec);
    // If no absolute path can be formed, the name is still tidied as text, so a/../b.png and b.png
    // compare equal. The file need not exist for this.
    return hostsim::Utf8FromPath(ec ? hostsim::PathFromUtf8(utf8).lexically_normal() : absolute.lexically_normal());
}

// Refuses, before any work, an output that is one of the run's inputs (or
// another of its outputs): by the file's identity when it exists, by its
// resolved name when it does not yet.
void RefuseOutputsOverInputs(const Plan& plan, const RenderOptions& options) {
    std::map<std::pair<uint64_t, uint64_t>, std::string> byIdentity;
    std::map<std::string, std::string> byName;
    const auto addInput = [&](const std::string& name) {
        if (name.empty()) return;
        // emplace leaves an existing key alone, so a still layer or matte that comes up again for
        // each frame is entered once.
        byName.emplace(Normalised(name), name);
        if (const auto id = IdentityOf(name)) byIdentity.emplace(std::make_pair(id->device, id->index), name);
    };
    for (const int64_t f : plan.frames) {
        addInput(plan.LayerName(f));
        addInput(MatteName(plan, options, f));
    }
    addInput(options.project);

    std::map<std::string, std::string> outputs;
    const auto checkOutput = [&](const std::string& option, const std::string& name) {
        if (name.empty() || name == "-") return;
        const std::string normal = Normalised(name);
        const auto id = IdentityOf(name);
        std::string input;
        if (auto it = byName.find(normal); it != byName.end()) input = it->second;
        // An output that exists is also looked up by device and index, which finds an input that
        // has a different name but is the same file.
        if (id) {
            if (auto it = byIdentity.find({id->device, id->index}); it != byIdentity.end()) input = it->second;
        }
        // Saving over the loaded project is let through, because SetUp has loaded the file into
        // each instance before SaveProject writes it.
        if (!input.empty() && !(option == "--save-project" && input == options.project)) {
            throw CommandFailure(option + " " + name + ": is the input " + input + "; refusing to write over it",
                                 kExitUsage);
        }
        // Outputs are remembered by resolved name, so -o key.png with --sheet ./key.png is refused
        // here, and the message names both options.
        if (auto [it, fresh] = outputs.emplace(normal, option + " " + name); !fresh) {
            throw CommandFailure(option + " " + name + ": also written as " + it->second, kExitUsage);
        }
    };
    for (const int64_t f : plan.frames) {
        checkOutput("-o", OutputName(plan, options, f));
        checkOutput("--sheet", SheetName(plan, options, f));
    }
    checkOutput("--save-project", options.saveProject);
}

// Every output's folder must be there before any work (frame counters are
// in file names only, so one look covers a whole sequence).
void RefuseMissingFolders(const Plan& plan, const RenderOptions& options) {
    const auto check = [](const std::string& option, const std::string& name) {
        if (name.empty() || name == "-") return;
        const fs::path folder = hostsim::PathFromUtf8(name).parent_path();
        std::error_code ec;
        // A bare file name has no parent path and goes to the current folder, so there is nothing
        // to look up.
        if (folder.empty() || fs::is_directory(folder, ec)) return;
        throw CommandFailure(option + " " + name + ": cannot write: " +
                                 (fs::exists(folder, ec) ? "not a folder: " : "no such folder: ") +
                                 hostsim::Utf8FromPath(folder),
                             kExitOutput);
    };
    // The save-project check below does not depend on frames; these two take the first frame's
    // names.
    if (!plan.frames.empty()) {
        check("-o", OutputName(plan, options, plan.frames.front()));
        check("--sheet", SheetName(plan, options, plan.frames.front()));
    }
    check("--save-project", options.saveProject);
}

// Whether a file already holds a whole picture: a PNG must end with its
// IEND chunk (what a cut-off write lacks), anything else must decode.
bool HoldsWholePicture(const std::string& utf8Path) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::error_code ec;
    const fs::path path = hostsim::PathFromUtf8(utf8Path);
    if (!fs::is_regular_file(path, ec)) return false;
    const uintmax_t size = fs::file_size(path, ec);
    // Anything under 8 + 12 = 20 bytes counts as not whole, whatever its format. This also keeps
    // the seek to the last 12 bytes from landing before the start of the file.
    if (ec || size < sizeof kSignature + sizeof kEnd) return false;
    std::ifstream file(path, std::ios::binary);
    uint8_t head[8] = {}, tail[12] = {};
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    if (std::equal(head, head + 8, kSignature)) {
        file.seekg(std::streamoff(size - sizeof tail));
        // Reading the two ends is enough for this test, which spares a re-run the decoding of each
        // finished PNG.
        return file.read(reinterpret_cast<char*>(tail), sizeof tail) && std::equal(tail, tail + 12, kEnd);
    }
    try {
        (void)DecodePictureFile(utf8Path);
        return true;
    } catch (const CommandFailure&) {
        return false;
    }
}

// One frame's story, as the summary tells it.
struct FrameRecord {
    // Pending remains on a frame that --fail-fast kept from rendering. Rendered is a frame keyed
    // without an -o to write to, and Written one whose picture went to its file or to the standard
    // output.
    enum class Status { Pending, Written, Rendered, Skipped, Failed };
    int64_t frame = 0;
    std::string label;  // "frame 17 (shot.0017.png)", or the layer's name for a still
    std::string layer, matte, output;
    Status status = Status::Pending;
    // The code of this frame's own failure. Run takes its exit code from the first failed record
    // in list order.
    int exitCode = kExitOk;
    std::string error;
    std::vector<std::string> warnings;
    std::string skipped;  // why, when skipped
    // Has a meaning only when rendered is true; the JSON summary gives null otherwise.
    int32_t result = 0;
    bool rendered = false;
    bool matteHad = false;
    // Runs from the start of Prepare to the end of Finish, so time spent waiting for a worker or
    // for an instance's turn is included.
    double seconds = 0;
};

// The words go into the status field of the JSON summary, so changing one changes that output.
const char* StatusName(FrameRecord::Status status) {
    switch (status) {
        case FrameRecord::Status::Written:
            return "written";
        case FrameRecord::Status::Rendered:
            return "rendered";
        case FrameRecord::Status::Skipped:
            return "skipped";
        case FrameRecord::Status::Failed:
            return "failed";
        case FrameRecord::Status::Pending:
            break;
    }
    return "not rendered";
}

// A frame's inputs, read ahead of its render.
struct PreparedFrame {
    // Stays empty when skip or error is set. At most one of those two is filled, and Finish then
    // records the outcome without rendering.
    hostsim::Image layer;
    std::string skip;   // why the frame is not rendered at all
    std::string error;  // why its layer could not be had
    int exitCode = kExitOk;
    std::chrono::steady_clock::time_point start;
};

// Effect instances the workers render with: worker w renders in instance
// w % count, taking turns with the other workers of that instance.
struct Instances {
    struct Held {
        std::unique_ptr<hostsim::Session> session;
        // Held for the whole render call, so that one session does not work on two frames at once.
        std::mutex turn;
    };
    // Kept by pointer because a mutex cannot be moved, which a growing vector would otherwise
    // require.
    std::vector<std::unique_ptr<Held>> held;
};

// One render run, from the checks to the summary. Run sets up the instances and gives the pipeline
// two steps: Prepare reads a frame's inputs, and Finish renders, judges and writes it. The workers
// share this object without one common lock: an item writes to its own record, a session is used
// under its turn, and the rest of what changes during the run is atomic, guarded by call_once or
// locked inside Progress.
class RenderRun {
public:
    RenderRun(const RenderOptions& options, Plan plan)
        : options_(options), plan_(std::move(plan)),
          progress_(plan_.frames.size(), Progress::Choose(options.quiet, options.progress), options.quiet) {
        // One ratio serves both axes, which is why FullSize needs to look at X alone.
        frameOptions_.downsampleX = frameOptions_.downsampleY = ParseRatio("--downsample", options.downsample);
        frameOptions_.pixelAspect = ParseRatio("--par", options.par);
        // A ratio above one would enlarge the layer: 1/2 passes, 3/2 is refused.
        if (frameOptions_.downsampleX.num > frameOptions_.downsampleX.den) {
            throw CommandFailure("--downsample " + options.downsample + ": at most 1/1", kExitUsage);
        }
        method_ = ParseMethodOption(options.method);
        appId_ = AppId(options.app);
        // The vector gets its final size here. Workers hold references into it and Fail works out
        // an item's index from its record's address, so it must not grow or be reordered during a
        // run.
        records_.resize(plan_.frames.size());
        for (size_t i = 0; i < records_.size(); ++i) {
            FrameRecord& r = records_[i];
            r.frame = plan_.frames[i];
            r.layer = plan_.LayerName(r.frame);
            r.matte = MatteName(plan_, options_, r.frame);
            r.output = OutputName(plan_, options_, r.frame);
            r.label = plan_.sequence ? "frame " + std::to_string(r.frame) + " (" + r.layer + ")" : r.layer;
        }
    }

    int Run();

private:
    // Creates the instances; it must finish before the pipeline starts, as workers index into the
    // list without a lock.
    void SetUp(const hostsim::LoadedModule& module, size_t count);
    void SaveProject(hostsim::Session& session);
    // Rendered from the decoded rows themselves (no downsampling).
    bool FullSize() const { return frameOptions_.downsampleX.num == frameOptions_.downsampleX.den; }
    PreparedFrame Prepare(size_t item);
    void Finish(size_t worker, size_t item, PreparedFrame&& prepared);
    void Fail(FrameRecord& record, int code, const std::string& why);
    void PrintSummary(int exitCode, const std::string& tearDownProblem);

    // A reference, so the caller's options must outlive this object.
    const RenderOptions& options_;
    // Must stay declared ahead of progress_. Members are initialised in the order of declaration,
    // and progress_ takes its total from plan_, since the constructor's own argument has been
    // moved from by then.
    Plan plan_;
    Progress progress_;
    hostsim::FrameOptions frameOptions_;
    hostsim::Method method_ = hostsim::Method::Alpha;
    uint32_t appId_ = 0;
    Instances instances_;
    std::vector<FrameRecord> records_;
    // SIZE_MAX stands for no failure. No item's index is greater, so the comparison in Finish
    // needs no special case for it.
    std::atomic<size_t> firstFailure_{SIZE_MAX};  // the first frame failed under --fail-fast
    // Lets the note about narrowed layers appear once on stderr, while each such frame still keeps
    // the warning in its record.
    std::once_flag narrowedNote_;
    // Threads one frame's compression may use: 1 when several workers encode
    // frames side by side, else as many as help.
    unsigned encodeThreads_ = 0;
};

// Gives each instance the same project, matte, method and reverse setting, so it does not matter
// which one a worker renders in. The order counts: the project is loaded first, and what the
// command line gives is set after it and so replaces the project's values. An error here stops the
// run before any frame is rendered.
void RenderRun::SetUp(const hostsim::LoadedModule& module, size_t count) {
    hostsim::SessionOptions sessionOptions;
    sessionOptions.appId = appId_;
    // A matte sequence goes through the dialog with its first frame's file. For the render itself,
    // Finish names each frame's own matte in registeredMatte.
    const std::string firstMatte = records_.empty() ? "" : records_.front().matte;
    for (size_t i = 0; i < count; ++i) {
        auto held = std::make_unique<Instances::Held>();
        held->session = std::make_unique<hostsim::Session>(module, sessionOptions);
        hostsim::Session& session = *held->session;
        if (!options_.project.empty()) {
            try {
                session.LoadProject(options_.project);
            } catch (const hostsim::Error& e) {
                throw CommandFailure("--project " + std::string(e.what()), ExitCodeOf(e));
            }
        }
        if (!firstMatte.empty()) {
            try {
                session.ChooseMatte(firstMatte);
            } catch (const hostsim::Error& e) {
                throw CommandFailure("--matte " + std::string(e.what()), ExitCodeOf(e));
            }
        }
        // With a project, the option's default must not replace the saved method, so it is set
        // only when --method was typed. Without a project the default applies.
        if (options_.project.empty() || options_.methodGiven) session.SetMethod(method_);
        if (options_.project.empty() || options_.reverseGiven) session.SetReverse(options_.reverse);
        instances_.held.push_back(std::move(held));
    }
}

void RenderRun::SaveProject(hostsim::Session& session) {
    // A false answer is a file kept because of -n. That is reported as a status line and does not
    // fail the run.
    const bool wrote = SaveProjectFile(session, options_.saveProject, options_.noClobber);
    progress_.Status(wrote ? "saved project " + options_.saveProject
                           : "kept project " + options_.saveProject + " (it exists; -n)");
}

// Reads an item's inputs ahead of its render. It only reads the record: a reason to skip or a
// layer that cannot be read travels in the returned value, and Finish writes it down. Both file
// checks come before the decoding, so a skipped frame costs no decode.
PreparedFrame RenderRun::Prepare(size_t item) {
    PreparedFrame prepared;
    prepared.start = std::chrono::steady_clock::now();
    const FrameRecord& record = records_[item];
    if (!record.output.empty() && record.output != "-") {
        std::error_code ec;
        // This comes before the -n check. A whole picture is skipped here, while a broken one goes
        // on to be replaced, unless -n is also given and keeps it.
        if (options_.skipExisting && HoldsWholePicture(record.output)) {
            prepared.skip = "its output is there";
            return prepared;
        }
        if (options_.noClobber && fs::exists(hostsim::PathFromUtf8(record.output), ec)) {
            prepared.skip = "its output exists (-n)";
            return prepared;
        }
    }
    try {
        // This choice must match the branch in Finish: RenderRows is told the order through
        // layer.order, while the downsampled path hands RenderFrame a red-first picture.
        prepared.layer =
            ReadPicture("--layer", record.layer, FullSize() ? hostsim::PixelOrder::Bgra : hostsim::PixelOrder::Rgba);
    } catch (const CommandFailure& e) {
        prepared.error = e.what();
        prepared.exitCode = e.ExitCode();
        return prepared;
    }
    // A frame's own matte is decoded here too, into the host's kept
    // pictures, so that its render finds it done; a matte that cannot be had
    // is the render's to report.
    if (plan_.matte.IsSequence()) {
        try {
            (void)hostsim::Keep(record.matte);
        } catch (const hostsim::Error&) {
        }
    }
    return prepared;
}

// Marks a frame failed and prints the reason, even under --quiet. The record must be an element of
// records_, not a copy, because its address gives the item's index. Counting the frame as finished
// is left to the caller.
void RenderRun::Fail(FrameRecord& record, int code, const std::string& why) {
    record.status = FrameRecord::Status::Failed;
    record.exitCode = code;
    record.error = why;
    progress_.Error(plan_.sequence ? record.label + ": " + why : why);
    if (options_.failFast) {
        size_t item = size_t(&record - records_.data());
        size_t seen = firstFailure_.load();
        // Keeps the lowest failed index without a lock. A failed exchange reloads seen, and the
        // loop ends once this item is stored or an earlier one is there. With 12 stored, a failure
        // of item 7 puts 7 in its place, and a later failure of item 9 leaves it.
        while (item < seen && !firstFailure_.compare_exchange_weak(seen, item)) {
        }
    }
}

// Takes one prepared frame through render, checks and writing on a worker's thread. Past the
// fail-fast check, each return goes through done(), which sets the time and advances the progress
// count; a new early return must do the same, or the count stays short of the total.
void RenderRun::Finish(size_t worker, size_t item, PreparedFrame&& prepared) {
    FrameRecord& record = records_[item];
    // After a failure under --fail-fast, later frames not yet under way are
    // not rendered (earlier ones, claimed first, still are).
    if (item > firstFailure_.load()) return;
    const auto done = [&] {
        record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - prepared.start).count();
        progress_.FrameDone();
    };
    if (!prepared.skip.empty()) {
        record.status = FrameRecord::Status::Skipped;
        record.skipped = prepared.skip;
        return done();
    }
    if (!prepared.error.empty()) {
        Fail(record, prepared.exitCode, prepared.error);
        return done();
    }
    if (prepared.layer.narrowed) {
        record.warnings.push_back(record.layer + " holds more than 8 bits a channel; narrowed to 8 with rounding");
        std::call_once(narrowedNote_, [&] {
            progress_.Note("note: " + record.warnings.back() + (plan_.sequence ? " (and alike for such frames)" : ""));
        });
    }

    // A copy, because frameOptions_ is shared by the workers and the registered matte belongs to
    // this frame alone.
    hostsim::FrameOptions frameOptions = frameOptions_;
    if (plan_.matte.IsSequence()) frameOptions.registeredMatte = record.matte;
    const bool sheet = !options_.sheet.empty();
    std::optional<hostsim::Frame> frame;
    const bool fullSize = FullSize();
    hostsim::Image& layer = prepared.layer;
    // At full resolution the layer was decoded in the module's pixel order
    // and is keyed in its own rows, in place unless a sheet still wants it.
    hostsim::Image keyed;
    // The second buffer needs the layer's size and order, since one row length is passed for both
    // pictures and both are converted afterwards.
    if (fullSize && sheet) {
        keyed.width = layer.width;
        keyed.height = layer.height;
        keyed.rgba.resize(layer.rgba.size());
        keyed.order = layer.order;
    }
    {
        // With 16 workers and 2 instances, the even workers render in instance 0 and the odd ones
        // in instance 1.
        Instances::Held& held = *instances_.held[worker % instances_.held.size()];
        // The turn ends with this block, so converting, encoding and writing a rendered frame do
        // not keep other workers from the instance.
        const std::lock_guard<std::mutex> turn(held.turn);
        // The label is passed as a bare pointer. It stays valid because labels are not changed
        // after the constructor has built them.
        const InsideModule inside(record.label.c_str());
        try {
            if (fullSize) {
                // Rows are packed at four bytes a pixel, so a width of 1920 gives 7680 bytes.
                // Starting with size_t makes the product a size_t as well.
                const size_t rowBytes = size_t{4} * layer.width;
                uint8_t* out = sheet ? keyed.rgba.data() : layer.rgba.data();
                frame = held.session->RenderRows(layer.width, layer.height, layer.rgba.data(), rowBytes, out, rowBytes,
                                                 frameOptions, layer.order);
            } else {
                frame = held.session->RenderFrame(layer, frameOptions);
            }
        } catch (const hostsim::Error& e) {
            Fail(record, ExitCodeOf(e), e.what());
            return done();
        }
    }
    // RenderRows was given buffers that belong to this function, so the pictures are moved into
    // the frame here. After that the checks, the writing and the sheet treat both paths alike.
    if (fullSize) {
        if (sheet) {
            // The sheet is drawn from red-first pictures.
            hostsim::ToPixelOrder(layer, hostsim::PixelOrder::Rgba);
            hostsim::ToPixelOrder(keyed, hostsim::PixelOrder::Rgba);
            frame->layer = std::move(layer);
        } else {
            keyed = std::move(layer);
            // The move brings the layer's fields along, and narrowed tells of the decoded file,
            // not of the keyed result.
            keyed.narrowed = false;
        }
        // The constructor set pixelAspect, so there is a value to dereference.
        keyed.parNum = frameOptions.pixelAspect->num;
        keyed.parDen = frameOptions.pixelAspect->den;
        frame->output = std::move(keyed);
    }
    // Drops the decoded layer before the encoding starts. On the downsampled path it still holds
    // its full-size rows, and several workers may be at this point at once.
    prepared.layer = hostsim::Image{};
    record.rendered = true;
    record.result = frame->result;
    record.matteHad = frame->matteHad;
    // The path the render reports replaces the planned name, so the summary shows the matte that
    // the frame went with.
    if (!frame->mattePath.empty()) record.matte = frame->mattePath;
    // A still gets the full account on stderr. In a sequence these lines would repeat for each
    // frame.
    if (!plan_.sequence) {
        const vk::Rational ds = frameOptions_.downsampleX, par = *frameOptions_.pixelAspect;
        // A still has one record, so Run starts one worker and one instance, and the session read
        // here without its lock is the one that has just rendered.
        hostsim::Session& session = *instances_.held.front()->session;
        progress_.Status("layer: " + record.layer + ", " + std::to_string(frame->output.width) + " x " +
                         std::to_string(frame->output.height) + " (downsample " + std::to_string(ds.num) + "/" +
                         std::to_string(ds.den) + ", pixel aspect " + std::to_string(par.num) + "/" +
                         std::to_string(par.den) + ")");
        progress_.Status("matte: " +
                         (frame->mattePath.empty() ? std::string("none (the layer passes through)") : frame->mattePath));
        progress_.Status(std::string("method: ") + hostsim::MethodName(session.GetMethod()) +
                         (session.Reverse() ? ", reversed" : ""));
        progress_.Status("render: " + (frame->result == vk::kErrNone ? std::string("0") : DescribeResult(*frame)));
    }
    // The checks go from the module's answer to the matte, the module's message and --strict. They
    // come before the writing, so a refused frame leaves neither an output nor a sheet.
    if (frame->result != vk::kErrNone) {
        Fail(record, kExitModuleResult, "the module answered the render with " + DescribeResult(*frame) +
                                            "; the frame is not written");
        return done();
    }
    // A path without a matte means that one was chosen but could not be had. With no path the
    // layer passes through, which is no warning.
    if (!frame->mattePath.empty() && !frame->matteHad) {
        const std::string problem = "the matte could not be had (" + frame->mattePath + ": " + frame->matteProblem + ")";
        if (plan_.matteFails) {
            Fail(record, kExitMatte, problem + "; the frame is not written (--missing-matte fail)");
            return done();
        }
        record.warnings.push_back(problem + "; the frame is opaque black");
        progress_.Note("warning: " + (plan_.sequence ? record.label + ": " : std::string()) + record.warnings.back());
    }
    if (!frame->message.empty()) {
        record.warnings.push_back("the module says: " + frame->message);
        progress_.Note("warning: " + (plan_.sequence ? record.label + ": " : std::string()) + record.warnings.back());
    }
    // Comes after the warnings are collected, the one about narrowing included, so under --strict
    // a layer with 16 bits a channel fails for that alone.
    if (options_.strict && !record.warnings.empty()) {
        Fail(record, kExitMatte, record.warnings.front() + "; the frame is not written (--strict)");
        return done();
    }

    try {
        // This is the final status when there is no -o. Otherwise the answer of WritePicture
        // replaces it, and an exception from either write makes it Failed.
        record.status = FrameRecord::Status::Rendered;
        if (!record.output.empty()) {
            if (WritePicture("-o", record.output, frame->output, options_.noClobber, encodeThreads_)) {
                record.status = FrameRecord::Status::Written;
                if (!plan_.sequence && record.output != "-") progress_.Status("wrote " + record.output);
            } else {
                // Prepare has looked for the file already, but it can have appeared since then, so
                // the answer at the time of writing decides.
                record.status = FrameRecord::Status::Skipped;
                record.skipped = "its output exists (-n)";
            }
        }
        // This name hides the bool above. The sheet is written even when the output was just
        // skipped, and a sheet kept because of -n leaves the frame's status as it is.
        const std::string sheet = SheetName(plan_, options_, record.frame);
        if (!sheet.empty()) {
            if (WritePicture("--sheet", sheet, FrameSheet(*frame), options_.noClobber, encodeThreads_) &&
                !plan_.sequence) {
                progress_.Status("wrote " + sheet);
            }
        }
    } catch (const CommandFailure& e) {
        // Covers both writes, so a frame counts as failed when its sheet cannot be written, even
        // if its output already was.
        Fail(record, e.ExitCode(), e.what());
    }
    done();
}

// Runs after the pipeline has ended, so it reads the records without a lock. The text lines go
// through Progress to stderr and vanish under --quiet; the JSON goes to stdout and does not depend
// on that option.
void RenderRun::PrintSummary(int exitCode, const std::string& tearDownProblem) {
    size_t written = 0, skipped = 0, failed = 0, rendered = 0;
    for (const FrameRecord& r : records_) {
        written += r.status == FrameRecord::Status::Written;
        skipped += r.status == FrameRecord::Status::Skipped;
        failed += r.status == FrameRecord::Status::Failed;
        rendered += r.rendered;
    }
    const double seconds = progress_.Seconds();
    if (plan_.sequence) {
        char text[160];
        std::snprintf(text, sizeof text, "frames: %zu written, %zu skipped, %zu failed, %zu not reached, in %.2f s",
                      written, skipped, failed, records_.size() - written - skipped - failed, seconds);
        progress_.Status(text);
    }
    // Run has already folded the tear-down's code into exitCode, so this line speaks for the
    // sessions as well as for the frames.
    if (exitCode == kExitOk) progress_.Status("balance: everything given back");
    if (!options_.json) return;
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const FrameRecord& r : records_) {
        nlohmann::ordered_json entry;
        // A default-built value is null, so a field without a value still appears in the entry.
        // Only error, skipped and warnings are left out when they are empty.
        entry["frame"] = plan_.sequence ? nlohmann::ordered_json(r.frame) : nlohmann::ordered_json();
        entry["layer"] = r.layer;
        entry["file"] = r.output.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.output);
        entry["status"] = StatusName(r.status);
        entry["exit"] = r.exitCode;
        entry["result"] = r.rendered ? nlohmann::ordered_json(r.result) : nlohmann::ordered_json();
        entry["matte"] = r.matte.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.matte);
        entry["matteHad"] = r.matteHad;
        entry["seconds"] = r.seconds;
        if (!r.error.empty()) entry["error"] = r.error;
        if (!r.skipped.empty()) entry["skipped"] = r.skipped;
        if (!r.warnings.empty()) entry["warnings"] = r.warnings;
        frames.push_back(std::move(entry));
    }
    nlohmann::ordered_json summary;
    summary["exit"] = exitCode;
    summary["frames"] = records_.size();
    summary["written"] = written;
    summary["skipped"] = skipped;
    summary["failed"] = failed;
    summary["seconds"] = seconds;
    if (!tearDownProblem.empty()) summary["tearDown"] = tearDownProblem;
    summary["perFrame"] = std::move(frames);
    // Names and module messages can hold bytes that are not valid UTF-8. The replace handler
    // substitutes a replacement character, where the default one would throw and no summary would
    // be printed.
    std::printf("%s\n", summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

// Does the steps in a fixed order: refusals, module, instances, project save, frames, tear-down,
// summary. Trouble before the frames is thrown and ends the run without a summary. From there on a
// failed frame is kept in its record and a failed tear-down in a local, and they come out as the
// returned code.
int RenderRun::Run() {
    RefuseOutputsOverInputs(plan_, options_);
    RefuseMissingFolders(plan_, options_);
    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options_.module);
    // One matte for every frame: decoded into the host's kept pictures while
    // the instances are set up and the first layer is decoded; the first
    // render waits for that decode instead of making its own.
    std::jthread matteAhead;
    if (!plan_.matte.IsSequence() && !records_.empty() && !records_.front().matte.empty()) {
        // The thread owns a copy of the path. A jthread joins when it is destroyed, so leaving Run
        // early through an exception also waits for the decode.
        matteAhead = std::jthread([path = records_.front().matte] {
            try {
                (void)hostsim::Keep(path);
            } catch (const hostsim::Error&) {
                // The render reports a matte that cannot be had.
            }
        });
    }

    // hardware_concurrency may answer 0 when it cannot tell, and the 1 turns that into one worker.
    size_t jobs = options_.jobs != 0 ? options_.jobs : std::max(1u, std::thread::hardware_concurrency());
    // More workers than frames would have nothing to do: 8 cores and 3 frames make 3 workers.
    jobs = std::min({jobs, kMaxJobs, records_.size()});
    encodeThreads_ = jobs > 1 ? 1 : 0;
    // A render is a few milliseconds of a frame's work: one instance keeps
    // about eight workers busy (measured on 1080p frames, bench/batch_bench.sh).
    const size_t instances = std::min(options_.instances != 0 ? options_.instances : (jobs + 7) / 8, jobs);
    // The count is rounded up: 20 workers get (20 + 7) / 8 = 3 instances, and a single worker gets
    // one.
    try {
        SetUp(*module, instances);
    } catch (const hostsim::Error& e) {
        throw CommandFailure(e.what(), ExitCodeOf(e));
    }
    // The project is saved before any frame is rendered, so a frame that fails later does not
    // prevent it. The first instance can stand for the others, since SetUp gave them the same
    // values.
    if (!options_.saveProject.empty()) {
        try {
            SaveProject(*instances_.held.front()->session);
        } catch (const hostsim::Error& e) {
            throw CommandFailure("--save-project " + std::string(e.what()), kExitOutput);
        }
    }
    if (plan_.sequence) {
        progress_.Status("render: " + std::to_string(records_.size()) + " frames of " + options_.layer + " on " +
                         std::to_string(jobs) + (jobs == 1 ? " worker" : " workers") +
                         (instances == 1 ? std::string(" sharing one instance")
                                         : ", " + std::to_string(instances) + " instances"));
    }

    // Only a sequence asks for frames to be read ahead; a still has no next frame. The last
    // function turns true once Fail has stored an index, which it does only under --fail-fast.
    // Finish checks the index again for itself, because it must still let through frames that come
    // before the failed one.
    RunFramePipeline<PreparedFrame>(
        records_.size(), jobs, plan_.sequence ? kReadAhead : 0, [this](size_t item) { return Prepare(item); },
        [this](size_t worker, size_t item, PreparedFrame&& prepared) { Finish(worker, item, std::move(prepared)); },
        [this] { return firstFailure_.load() != SIZE_MAX; });
    // Closes a redrawn line with a newline, so that the lines printed below start on their own.
    progress_.Finish();

    std::string tearDownProblem;
    int tearDownCode = kExitOk;
    // A session that fails to tear down does not keep the others from their turn. The first
    // problem is the one reported and the one whose code may be returned.
    for (auto& held : instances_.held) {
        try {
            held->session->TearDown();
        } catch (const hostsim::Error& e) {
            if (tearDownProblem.empty()) {
                tearDownProblem = e.what();
                tearDownCode = ExitCodeOf(e);
            }
        }
    }
    if (!tearDownProblem.empty()) progress_.Error(tearDownProblem);

    int exitCode = kExitOk;
    // Records stand in list order, so the code is that of the earliest failed frame in the list,
    // which need not be the one that failed first in time.
    for (const FrameRecord& r : records_) {
        if (r.status == FrameRecord::Status::Failed) {
            exitCode = r.exitCode;
            break;
        }
    }
    // A frame's failure outranks a tear-down problem, which has still been printed and goes into
    // the summary.
    if (exitCode == kExitOk) exitCode = tearDownCode;
    if (exitCode == kExitOk && std::any_of(records_.begin(), records_.end(), [](const FrameRecord& r) {
            return r.status == FrameRecord::Status::Pending;
        })) {
        exitCode = kExitInternal;  // cannot happen without --fail-fast, which failed a frame first
    }
    PrintSummary(exitCode, tearDownProblem);
    return exitCode;
}

}  // namespace

// Registers the subcommand and its options. They live in a shared_ptr held by the callback,
// because CLI11 fills them through references after this function has returned.
void AddRenderCommand(CLI::App& app) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command =
        app.add_subcommand("render", "Key a still or a sequence: layer frames and a matte (or a matte per frame)");
    command->add_option("--module", options->module, "The module to load (default: the one beside varnel-host)");
    command->add_option("--layer", options->layer,
                        "The layer: a picture, or a frame pattern (shot.%04d.png or shot.####.png)")
        ->required();
    command->add_option("--matte", options->matte,
                        "The matte picture (one for every frame) or a frame pattern (one a frame), chosen through "
                        "the effect's dialog (none: the layer passes through)");
    command->add_option("--frames", options->frames,
                        "Frames to render: 1-100, 1-100x2, 1,5,9-12 (default: the layer frames on disk)");
    command->add_option("--project", options->project, "Load the parameter values from this project file first");
    command->add_option("--save-project", options->saveProject, "Save the parameter values to this project file");
    command->add_option("--method", options->method, "alpha (the matte's alpha) or luma (its brightness)")
        ->capture_default_str();
    command->add_flag("--reverse", options->reverse, "Invert the matte");
    command->add_option("--downsample", options->downsample, "Render the layer downsampled, N/D (at most 1/1)")
        ->capture_default_str();
    command->add_option("--par", options->par, "The layer's pixel aspect ratio, N/D")->capture_default_str();
    command->add_option("--app", options->app, "The host application id to present (four characters)")
        ->capture_default_str();
    command->add_option("-o,--output", options->output,
                        "Write the keyed frames here: a PNG name, a frame pattern, or - for the standard output");
    command->add_option("--sheet", options->sheet,
                        "Write a contact sheet (layer, matte as applied, result) here, a pattern for a sequence");
    // The stored 0 that means every core cannot be typed, as the accepted range starts at 1.
    command->add_option("-j,--jobs", options->jobs, "Frames rendered at once (default: every core)")
        ->check(CLI::Range(size_t{1}, kMaxJobs));
    command->add_option("--missing-matte", options->missingMatte,
                        "A frame whose matte cannot be had: black (written opaque black, with a warning) or fail "
                        "(not written; default for sequences)")
        ->check(CLI::IsMember({"black", "fail"}));
    command->add_flag("--strict", options->strict, "Any warning fails its frame: it is not written");
    command->add_flag("--fail-fast", options->failFast, "Stop at the first failed frame (frames under way finish)");
    command->add_flag("-n,--no-clobber", options->noClobber, "Never replace an existing file; skip its frame");
    command->add_flag("--skip-existing", options->skipExisting,
                      "Skip frames whose output already holds a whole picture (re-runs); replace broken ones");
    command->add_option("--instances", options->instances,
                        "Effect instances the workers share, taking turns in each (default: one for every eight "
                        "workers; as many as -j: one a worker)")
        ->check(CLI::Range(size_t{1}, kMaxJobs));
    command->add_flag("-q,--quiet", options->quiet, "Print errors only");
    command->add_flag("--progress", options->progress, "Print progress lines on stderr even when it is not a terminal");
    command->add_flag("--json", options->json, "Print a summary of every frame as JSON on stdout");
    // Called once the command line is parsed. count tells whether an option was typed, which its
    // value cannot: --method alpha and no --method at all leave the same text.
    command->callback([options, command] {
        options->methodGiven = command->count("--method") > 0;
        options->reverseGiven = command->count("--reverse") > 0;
        // Both names are checked before MakePlan looks for frames on disk and before the module is
        // loaded.
        CheckOutputName("-o", options->output);
        CheckOutputName("--sheet", options->sheet);
        RenderRun run(*options, MakePlan(*options));
        const int code = run.Run();
        // A callback returns nothing, so any code but kExitOk leaves as an exception. By then the
        // run has printed its errors and its summary.
        if (code != kExitOk) throw ExitWith(code);
    });
}

}  // namespace varnelhost
