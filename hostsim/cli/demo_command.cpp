// varnel-host demo: the whole user flow on the bundled examples. Global setup,
// parameter setup, the options dialog choosing the matte (a copy with a
// non-ASCII name, so the path's bytes are put to the test), a render of every
// example layer with every method and reverse setting, a project saved and
// loaded into a second instance whose render must come out identical, global
// setdown, and every balance back at zero. Keyed images and a contact sheet
// land in the output folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "CLI/CLI.hpp"
#include "hostlibs/control/dialog_control.h"
#include "hostsim/cli/commands.h"
#include "hostsim/cli/contact_sheet.h"
#include "hostsim/codecs/codec.h"
#include "hostsim/services/dialog_host.h"
#include "hostsim/io/path.h"
#include "hostsim/loader/module_loader.h"

namespace varnelhost {
namespace {

namespace fs = std::filesystem;

// Filled by the command line and read when the command runs. An empty module or examples asks for
// the default, which LoadModuleOrFail and FindExamples work out.
struct DemoOptions {
    std::string module;
    std::string examples;
    std::string out = "varnel-demo";
    std::string lang;
    bool interactive = false;
};

// Appended to the name of the demo's copy of each matte: Latin and CJK letters.
constexpr char kMatteCopySuffix[] = "-\xC3\xBC-\xE9\x81\xAE\xE7\xBD\xA9.png";

// One way of keying; suffix ends the output file's name and names the setting in a render error.
struct Setting {
    hostsim::Method method;
    bool reverse;
    const char* suffix;
};
// The order is relied on: entry s is drawn in sheet column 2 + s, and the last entry is the state
// the project is saved with and checked against. A new entry also needs a larger kSheetColumns and
// a new column in the legends RunDemo writes.
constexpr Setting kSettings[] = {{hostsim::Method::Alpha, false, "alpha"},
                                 {hostsim::Method::Alpha, true, "alpha-reversed"},
                                 {hostsim::Method::Luma, false, "luma"},
                                 {hostsim::Method::Luma, true, "luma-reversed"}};

using hostsim::PathFromUtf8;
using hostsim::Utf8FromPath;

bool IsImageFile(const fs::path& path) { return hostsim::IsReadableName(Utf8FromPath(path.filename())); }

// The bundled examples: beside the program, or in the source tree a build's
// bin folder lies in (build/<preset>/bin).
fs::path FindExamples(const std::string& given) {
    if (!given.empty()) return PathFromUtf8(given);
    fs::path folder = PathFromUtf8(ProgramFolder());
    // Tries the program's folder and three parents: from src/build/debug/bin the fourth try is
    // src/examples. layer.png must be inside, so an unrelated folder called examples is passed
    // over, and an error while looking counts as not found.
    for (int up = 0; up < 4; ++up, folder = folder.parent_path()) {
        std::error_code ec;
        const fs::path candidate = folder / "examples";
        if (fs::is_regular_file(candidate / "layer.png", ec)) return fs::weakly_canonical(candidate, ec);
    }
    throw CommandFailure("no examples folder found above " + ProgramFolder() + "; name one with --examples");
}

struct Examples {
    std::vector<fs::path> layers;
    std::vector<fs::path> mattes;
};

// Files whose name holds "matte" are mattes; every other picture is a layer.
Examples ListExamples(const fs::path& folder) {
    Examples found;
    std::vector<fs::path>& mattes = found.mattes;
    std::error_code ec;
    // A folder that cannot be opened gives an end iterator, so the loop is skipped and the check
    // of ec after it reports the reason.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || !IsImageFile(entry.path())) continue;
        const std::string name = Utf8FromPath(entry.path().filename());
        (name.find("matte") != std::string::npos ? mattes : found.layers).push_back(entry.path());
    }
    if (ec) throw CommandFailure(Utf8FromPath(folder) + ": " + ec.message());
    // Directory order is unspecified; sorting fixes the order of the sheet's rows and which matte
    // comes last.
    std::sort(mattes.begin(), mattes.end());
    std::sort(found.layers.begin(), found.layers.end());
    if (mattes.empty() || found.layers.empty()) {
        throw CommandFailure(Utf8FromPath(folder) + ": needs a matte picture (a name with \"matte\") and a layer picture");
    }
    return found;
}

// Renders one layer with one setting. The method and reverse flag are set on the session and not
// put back, so after a series of calls the session holds the last setting rendered, which RunDemo
// then saves. A result other than vk::kErrNone ends the demo with a failure naming the setting.
hostsim::Image Render(hostsim::Session& session, const hostsim::Image& layer, const Setting& setting) {
    session.SetMethod(setting.method);
    session.SetReverse(setting.reverse);
    hostsim::FrameOptions options;
    options.pixelAspect = vk::Rational{1, 1};
    hostsim::Frame frame = session.RenderFrame(layer, options);
    if (frame.result != vk::kErrNone) {
        throw CommandFailure(std::string("render (") + setting.suffix + ") failed: " + DescribeResult(frame));
    }
    // output is a member of a local, so without the move it would be copied.
    return std::move(frame.output);
}

// The contact sheet: one row per layer and matte, cells of 192 pixels a side
// over a checkerboard so that alpha shows: layer, matte, then the four renders.
constexpr uint32_t kSheetCell = 192;
// Layer, matte and one column for each entry of kSettings: 2 + 4.
constexpr uint32_t kSheetColumns = 6;

// Runs the five steps in order and leaves by exception at the first failure; files written before
// that stay in the output folder. Session a lives through all the steps, session b just for the
// reload check. Both are given *module, so module is declared before them and destroyed after
// them.
void RunDemo(const DemoOptions& options) {
    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options.module);
    const fs::path examplesFolder = FindExamples(options.examples);
    const Examples examples = ListExamples(examplesFolder);
    std::error_code ec;
    // Absolute, so the matte path given to the dialog and later compared with the reloaded one
    // does not depend on the working directory.
    const fs::path out = fs::absolute(PathFromUtf8(options.out), ec);
    fs::create_directories(out, ec);
    if (ec) throw CommandFailure(options.out + ": cannot make the folder: " + ec.message());

    std::printf("varnel-host demo\n  module:   %s\n  examples: %s (%zu layers, %zu mattes)\n  output:   %s\n",
                module->Path().c_str(), Utf8FromPath(examplesFolder).c_str(), examples.layers.size(), examples.mattes.size(),
                Utf8FromPath(out).c_str());

    // Called while no session of the demo exists: here before the first, and again at the end,
    // after the inner block has destroyed session a.
    hostsim::DialogHost::ResetHostLibraries();
    hostsim::SessionOptions sessionOptions;
    sessionOptions.catalogue = CataloguePath(options.lang);
    {
        hostsim::Session a(*module, sessionOptions);
        std::printf("[1/5] global setup and parameter setup: ok\n");

        std::vector<hostsim::Image> layers;
        for (const fs::path& path : examples.layers) layers.push_back(ReadPicture("layer", Utf8FromPath(path)));
        // One row for each pair of matte and layer: 2 layers and 3 mattes give 6 rows. row runs on
        // through both loops and is not reset, so the second matte with the second layer lands in
        // row 3.
        ContactSheet sheet(uint32_t(layers.size() * examples.mattes.size()), kSheetColumns, kSheetCell, kSheetCell,
                           ContactSheet::Look{});
        std::vector<hostsim::Image> lastRenders;
        std::string stored;
        uint32_t row = 0;
        for (size_t m = 0; m < examples.mattes.size(); ++m) {
            // The dialog chooses a copy of the matte whose name is not ASCII.
            const fs::path matteCopy = out / PathFromUtf8(Utf8FromPath(examples.mattes[m].stem()) + kMatteCopySuffix);
            // Overwriting lets the demo run again into the same folder.
            fs::copy_file(examples.mattes[m], matteCopy, fs::copy_options::overwrite_existing, ec);
            if (ec) throw CommandFailure(Utf8FromPath(matteCopy) + ": cannot copy the matte: " + ec.message());
            try {
                // stored is the path that counts from here on: the user's pick in interactive
                // mode, otherwise the copy. The matte column and the reload check both use it.
                if (options.interactive) {
                    stored = a.ChooseMatteInteractively();
                } else {
                    a.ChooseMatte(Utf8FromPath(matteCopy));
                    stored = Utf8FromPath(matteCopy);
                }
            } catch (const hostsim::Error& e) {
                throw CommandFailure(std::string("the dialog chose no matte: ") + e.what());
            }
            std::printf("[2/5] dialog %zu/%zu \"%s\": chose %s (marked changed, registered as \"Varnel\")\n", m + 1,
                        examples.mattes.size(), tarnview::control::LastDialog().title.c_str(), stored.c_str());
            const hostsim::Image matte = ReadPicture("matte", stored);

            // Emptied for each matte, so after the loops it holds renders of the last matte, which
            // is also the one session a is left with when the project is saved.
            lastRenders.clear();
            for (size_t i = 0; i < layers.size(); ++i, ++row) {
                const hostsim::Image& layer = layers[i];
                const std::string stem = Utf8FromPath(examples.layers[i].stem()) + "-" + Utf8FromPath(examples.mattes[m].stem());
                sheet.Put(row, 0, layer, ContactSheet::Show::OverChecker);
                sheet.Put(row, 1, matte, ContactSheet::Show::OverChecker);
                for (size_t s = 0; s < std::size(kSettings); ++s) {
                    const hostsim::Image keyed = Render(a, layer, kSettings[s]);
                    const fs::path file = out / PathFromUtf8(stem + "-" + kSettings[s].suffix + ".png");
                    WritePicture("demo", Utf8FromPath(file), keyed);
                    sheet.Put(row, uint32_t(2 + s), keyed, ContactSheet::Show::OverChecker);
                    std::printf("      rendered %s\n", Utf8FromPath(file.filename()).c_str());
                    // Kept for the last setting alone, in the order of layers, so index i matches
                    // in the comparison after the reload.
                    if (s + 1 == std::size(kSettings)) lastRenders.push_back(keyed);
                }
            }
        }

        // Save the project (it holds the last setting), load it into a fresh
        // session that knows no registration, and render again.
        const fs::path project = out / "demo-project.json";
        // Nothing may change the matte, method or reverse flag of session a between the render
        // loop and this call, or the saved values would no longer be those that produced
        // lastRenders.
        a.SaveProject(Utf8FromPath(project));
        {
            hostsim::Session b(*module, sessionOptions);
            b.LoadProject(Utf8FromPath(project));
            // The values are checked before rendering, so a lost one gets its own message instead
            // of showing up as a difference in pixels.
            if (b.MattePath() != stored) throw CommandFailure("the reloaded project holds \"" + b.MattePath() + "\"");
            const Setting& last = kSettings[std::size(kSettings) - 1];
            if (b.GetMethod() != last.method || b.Reverse() != last.reverse) {
                throw CommandFailure("the reloaded project lost the method or reverse setting");
            }
            for (size_t i = 0; i < layers.size(); ++i) {
                // Compared byte for byte, with no tolerance.
                if (Render(b, layers[i], last).rgba != lastRenders[i].rgba) {
                    throw CommandFailure("the render after reloading the project differs for " +
                                         Utf8FromPath(examples.layers[i].filename()));
                }
            }
            try {
                // Torn down by an explicit call, so that an error becomes a failure of the
                // command; b goes while a is still set up.
                b.TearDown();
            } catch (const hostsim::Error& e) {
                throw CommandFailure(std::string("the reloaded instance: ") + e.what());
            }
        }
        std::printf("[3/5] project saved to %s, loaded into a new instance: renders identical\n",
                    Utf8FromPath(project.filename()).c_str());

        const fs::path sheetFile = out / "contact-sheet.png";
        WritePicture("demo", Utf8FromPath(sheetFile), sheet.Picture());
        std::ofstream(out / "contact-sheet.txt")
            << "contact-sheet.png: one row per matte and layer; columns: layer, matte, matte alpha, matte alpha reversed, "
               "matte luma, matte luma reversed; keyed images shown over a checkerboard.\n";
        std::printf("[4/5] contact sheet: %s (columns: layer, matte, alpha, alpha reversed, luma, luma reversed)\n",
                    Utf8FromPath(sheetFile.filename()).c_str());

        try {
            // The closing message about the balances is printed after this call has returned, so
            // an error here skips it.
            a.TearDown();
        } catch (const hostsim::Error& e) {
            throw CommandFailure(std::string("[5/5] global setdown: ") + e.what());
        }
    }
    hostsim::DialogHost::ResetHostLibraries();
    std::printf("[5/5] global setdown: every balance is zero\n");
    std::printf("done: %s\n", Utf8FromPath(out).c_str());
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
    // The parser writes into these fields after this function has returned; the callback's copy of
    // the pointer keeps them alive until then.
    auto options = std::make_shared<DemoOptions>();
    CLI::App* command = app.add_subcommand(
        "demo", "Run the whole flow on the bundled examples: setup, the dialog, every render, a project round trip");
    command->add_option("--module", options->module, "The module to load (default: the one beside varnel-host)");
    command->add_option("--examples", options->examples, "Folder of example pictures (default: the bundled ones)");
    command->add_option("--out", options->out, "Folder for the keyed images and the contact sheet")
        ->capture_default_str();
    command->add_option("--lang", options->lang, "Translation catalogue: de, fr, or a JSON file");
    command->add_flag("--interactive", options->interactive,
                      "Let the user choose the matte in the system's file dialog (Windows)");
    command->callback([options] { RunDemo(*options); });
}

}  // namespace varnelhost
