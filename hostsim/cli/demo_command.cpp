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
#include "hostlibs/control/localizer_control.h"
#include "hostsim/cli/commands.h"
#include "hostsim/core/instance.h"
#include "hostsim/files/files_area.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/media/image_file.h"
#include "hostsim/media/media_area.h"
#include "hostsim/params/params_area.h"
#include "hostsim/params/project.h"

namespace varnelhost {
namespace {

namespace fs = std::filesystem;

struct DemoOptions {
    std::string module;
    std::string examples;
    std::string out = "varnel-demo";
    std::string lang;
    bool interactive = false;
};

// Appended to the name of the demo's copy of each matte: Latin and CJK letters.
constexpr char kMatteCopySuffix[] = "-\xC3\xBC-\xE9\x81\xAE\xE7\xBD\xA9.png";

struct Setting {
    int32_t method;  // popup entry: 1 the matte's alpha, 2 its luma
    int32_t reverse;
    const char* suffix;
};
constexpr Setting kSettings[] = {
    {1, 0, "alpha"}, {1, 1, "alpha-reversed"}, {2, 0, "luma"}, {2, 1, "luma-reversed"}};

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsImageFile(const fs::path& path) {
    std::string ext = Utf8Of(path.extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga";
}

// The bundled examples: beside the program, or in the source tree a build's
// bin folder lies in (build/<preset>/bin).
fs::path FindExamples(const std::string& given) {
    if (!given.empty()) return PathOf(given);
    fs::path folder = PathOf(ProgramFolder());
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
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || !IsImageFile(entry.path())) continue;
        const std::string name = Utf8Of(entry.path().filename());
        (name.find("matte") != std::string::npos ? mattes : found.layers).push_back(entry.path());
    }
    if (ec) throw CommandFailure(Utf8Of(folder) + ": " + ec.message());
    std::sort(mattes.begin(), mattes.end());
    std::sort(found.layers.begin(), found.layers.end());
    if (mattes.empty() || found.layers.empty()) {
        throw CommandFailure(Utf8Of(folder) + ": needs a matte picture (a name with \"matte\") and a layer picture");
    }
    return found;
}

hostsim::Image ReadPicture(const fs::path& path) {
    hostsim::Image picture;
    std::string error;
    if (!hostsim::ReadImage(Utf8Of(path), &picture, &error)) throw CommandFailure(Utf8Of(path) + ": " + error);
    return picture;
}

void WritePicture(const fs::path& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
    std::string error;
    if (!hostsim::WritePng(Utf8Of(path), w, h, rgba.data(), &error)) {
        throw CommandFailure(Utf8Of(path) + ": " + error);
    }
}

// An instance through global and parameter setup, given back in full when it
// goes; Finish() reports what the module left behind.
class DemoInstance {
public:
    DemoInstance(hostsim::LoadedModule& module, const std::string& catalogue) : instance_(module.Entry()) {
        if (!catalogue.empty()) {
            try {
                instance_.params().LoadCatalogue(catalogue);
            } catch (const hostsim::ParamsError& e) {
                throw CommandFailure(e.what());
            }
            tarnbase::control::SetTranslations(instance_.params().Catalogue());
        }
        if (const int32_t err = instance_.Call(vk::kCmdGlobalSetup); err != vk::kErrNone) {
            throw CommandFailure("global setup failed: " + Describe(instance_, err));
        }
        setUp_ = true;
        if (const int32_t err = instance_.Call(vk::kCmdParamsSetup); err != vk::kErrNone) {
            throw CommandFailure("parameter setup failed: " + Describe(instance_, err));
        }
    }
    ~DemoInstance() { (void)Finish(); }
    DemoInstance(const DemoInstance&) = delete;
    DemoInstance& operator=(const DemoInstance&) = delete;

    hostsim::Instance& operator*() { return instance_; }
    hostsim::Instance* operator->() { return &instance_; }

    // Values given back, global setdown; "" when the balance is zero.
    std::string Finish() {
        if (!finished_) {
            finished_ = true;
            instance_.params().ReleaseParams();
            if (setUp_) setdownResult_ = instance_.Call(vk::kCmdGlobalSetdown);
        }
        std::string leftovers = instance_.balance().Leftovers();
        if (setdownResult_ != vk::kErrNone) leftovers += " (global setdown: error " + std::to_string(setdownResult_) + ")";
        return leftovers;
    }

private:
    hostsim::Instance instance_;
    bool setUp_ = false;
    bool finished_ = false;
    int32_t setdownResult_ = vk::kErrNone;
};

std::vector<uint8_t> Render(hostsim::Instance& instance, const hostsim::Image& layer, const Setting& setting) {
    instance.media().MakeLayer(layer);
    instance.media().MakeOutput(layer.width, layer.height);
    instance.params().SetMethod(setting.method);
    instance.params().SetReverse(setting.reverse);
    instance.ClearMessage();
    if (const int32_t err = instance.Call(vk::kCmdRender, nullptr, &instance.media().Output()); err != vk::kErrNone) {
        throw CommandFailure(std::string("render (") + setting.suffix + ") failed: " + Describe(instance, err));
    }
    return BgraToRgba(instance.media().OutputPixels());
}

// Runs the options dialog with path as the user's choice (or the system's
// dialog) and checks that the module stored, flagged and registered it.
std::string ChooseMatte(hostsim::Instance& instance, const std::string& path, bool interactive, size_t n,
                        size_t count) {
    if (interactive) {
        tarnview::control::SetInteractive(true);
    } else {
        tarnview::control::QueueAccept(path);
    }
    instance.params().Value(vk::kParamMattePath).changeFlags = 0;
    instance.ClearMessage();
    if (const int32_t err = instance.files().RunDialog(); err != vk::kErrNone) {
        throw CommandFailure("the dialog failed: " + Describe(instance, err));
    }
    const std::string stored = instance.params().MattePath();
    const std::string caption = tarnview::control::LastDialog().title;
    const bool flagged = (instance.params().Value(vk::kParamMattePath).changeFlags & vk::kChangeFlagChanged) != 0;
    if (!flagged || stored.empty()) {
        const std::string message = instance.Message();
        throw CommandFailure("the dialog chose no matte" + (message.empty() ? std::string() : ": " + message));
    }
    if (!interactive && stored != path) {
        throw CommandFailure("the dialog stored \"" + stored + "\" instead of \"" + path + "\"");
    }
    if (instance.media().RegisteredPath(vk::kFileRegistrationKey) != stored) {
        throw CommandFailure("the dialog did not register " + stored);
    }
    std::printf("[2/5] dialog %zu/%zu \"%s\": chose %s (marked changed, registered as \"Varnel\")\n", n, count,
                caption.c_str(), stored.c_str());
    return stored;
}

// The contact sheet: one row per layer and matte, cells of kCell pixels a side (pictures scaled to fit)
// over a checkerboard so that alpha shows: layer, matte, then the four renders.
class ContactSheet {
public:
    static constexpr uint32_t kCell = 192;
    static constexpr uint32_t kGap = 8;
    static constexpr uint32_t kColumns = 6;

    explicit ContactSheet(size_t rows)
        : width_(kColumns * (kCell + kGap) + kGap), height_(uint32_t(rows) * (kCell + kGap) + kGap),
          rgba_(size_t{4} * width_ * height_) {
        for (size_t i = 0; i < rgba_.size(); i += 4) {
            rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = 48;
            rgba_[i + 3] = 255;
        }
    }

    // Scales the picture (RGBA, rows top first) to fit the cell, nearest pixel, aspect kept.
    void Put(size_t row, uint32_t column, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        if (w == 0 || h == 0) return;
        const double scale = std::min(double(kCell) / w, double(kCell) / h);
        const uint32_t cw = std::max<uint32_t>(1, uint32_t(w * scale));
        const uint32_t ch = std::max<uint32_t>(1, uint32_t(h * scale));
        const uint32_t x0 = kGap + column * (kCell + kGap) + (kCell - cw) / 2;
        const uint32_t y0 = kGap + uint32_t(row) * (kCell + kGap) + (kCell - ch) / 2;
        for (uint32_t y = 0; y < ch; ++y) {
            for (uint32_t x = 0; x < cw; ++x) {
                const uint32_t sx = std::min(w - 1, uint32_t(uint64_t(x) * w / cw));
                const uint32_t sy = std::min(h - 1, uint32_t(uint64_t(y) * h / ch));
                const uint8_t* s = &rgba[(size_t{sy} * w + sx) * 4];
                const uint8_t checker = ((x / 8 + y / 8) % 2) != 0 ? 200 : 140;
                uint8_t* d = &rgba_[(size_t{y0 + y} * width_ + x0 + x) * 4];
                for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * s[3] + checker * (255 - s[3]) + 127) / 255);
                d[3] = 255;
            }
        }
    }

    void Write(const fs::path& path) const { WritePicture(path, width_, height_, rgba_); }

private:
    uint32_t width_;
    uint32_t height_;
    std::vector<uint8_t> rgba_;
};

void RunDemo(const DemoOptions& options) {
    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options.module);
    const fs::path examplesFolder = FindExamples(options.examples);
    const Examples examples = ListExamples(examplesFolder);
    std::error_code ec;
    const fs::path out = fs::absolute(PathOf(options.out), ec);
    fs::create_directories(out, ec);
    if (ec) throw CommandFailure(options.out + ": cannot make the folder: " + ec.message());

    std::printf("varnel-host demo\n  module:   %s\n  examples: %s (%zu layers, %zu mattes)\n  output:   %s\n",
                module->Path().c_str(), Utf8Of(examplesFolder).c_str(), examples.layers.size(), examples.mattes.size(),
                Utf8Of(out).c_str());

    hostsim::FilesArea::ResetHostLibraries();
    const std::string catalogue = CataloguePath(options.lang);
    std::string leftovers;
    {
        DemoInstance a(*module, catalogue);
        std::printf("[1/5] global setup and parameter setup: ok\n");

        std::vector<hostsim::Image> layers;
        for (const fs::path& path : examples.layers) layers.push_back(ReadPicture(path));
        ContactSheet sheet(layers.size() * examples.mattes.size());
        std::vector<std::vector<uint8_t>> lastRenders;
        std::string stored;
        size_t row = 0;
        for (size_t m = 0; m < examples.mattes.size(); ++m) {
            // The dialog chooses a copy of the matte whose name is not ASCII.
            const fs::path matteCopy = out / PathOf(Utf8Of(examples.mattes[m].stem()) + kMatteCopySuffix);
            fs::copy_file(examples.mattes[m], matteCopy, fs::copy_options::overwrite_existing, ec);
            if (ec) throw CommandFailure(Utf8Of(matteCopy) + ": cannot copy the matte: " + ec.message());
            stored = ChooseMatte(*a, Utf8Of(matteCopy), options.interactive, m + 1, examples.mattes.size());
            const hostsim::Image matte = ReadPicture(PathOf(stored));

            lastRenders.clear();
            for (size_t i = 0; i < layers.size(); ++i, ++row) {
                const hostsim::Image& layer = layers[i];
                const std::string stem = Utf8Of(examples.layers[i].stem()) + "-" + Utf8Of(examples.mattes[m].stem());
                sheet.Put(row, 0, layer.width, layer.height, layer.rgba);
                sheet.Put(row, 1, matte.width, matte.height, matte.rgba);
                for (size_t s = 0; s < std::size(kSettings); ++s) {
                    const std::vector<uint8_t> rgba = Render(*a, layer, kSettings[s]);
                    const fs::path file = out / PathOf(stem + "-" + kSettings[s].suffix + ".png");
                    WritePicture(file, layer.width, layer.height, rgba);
                    sheet.Put(row, uint32_t(2 + s), layer.width, layer.height, rgba);
                    std::printf("      rendered %s\n", Utf8Of(file.filename()).c_str());
                    if (s + 1 == std::size(kSettings)) lastRenders.push_back(rgba);
                }
            }
        }

        // Save the project (it holds the last setting), load it into a fresh
        // instance that knows no registration, and render again.
        const fs::path project = out / "demo-project.json";
        try {
            hostsim::SaveProject(*a, Utf8Of(project));
            DemoInstance b(*module, catalogue);
            hostsim::LoadProject(*b, Utf8Of(project));
            if (b->params().MattePath() != stored) {
                throw CommandFailure("the reloaded project holds \"" + b->params().MattePath() + "\"");
            }
            const Setting& last = kSettings[std::size(kSettings) - 1];
            if (b->params().Method() != last.method || b->params().Reverse() != last.reverse) {
                throw CommandFailure("the reloaded project lost the method or reverse setting");
            }
            for (size_t i = 0; i < layers.size(); ++i) {
                if (Render(*b, layers[i], last) != lastRenders[i]) {
                    throw CommandFailure("the render after reloading the project differs for " +
                                         Utf8Of(examples.layers[i].filename()));
                }
            }
            const std::string bLeft = b.Finish();
            if (!bLeft.empty()) throw CommandFailure("the reloaded instance left things behind: " + bLeft);
        } catch (const hostsim::ProjectError& e) {
            throw CommandFailure(e.what());
        }
        std::printf("[3/5] project saved to %s, loaded into a new instance: renders identical\n",
                    Utf8Of(project.filename()).c_str());

        const fs::path sheetFile = out / "contact-sheet.png";
        sheet.Write(sheetFile);
        std::ofstream(out / "contact-sheet.txt")
            << "contact-sheet.png: one row per matte and layer; columns: layer, matte, matte alpha, matte alpha reversed, "
               "matte luma, matte luma reversed; keyed images shown over a checkerboard.\n";
        std::printf("[4/5] contact sheet: %s (columns: layer, matte, alpha, alpha reversed, luma, luma reversed)\n",
                    Utf8Of(sheetFile.filename()).c_str());

        leftovers = a.Finish();
    }
    hostsim::FilesArea::ResetHostLibraries();
    if (!leftovers.empty()) throw CommandFailure("[5/5] global setdown: the module left things behind: " + leftovers);
    std::printf("[5/5] global setdown: every balance is zero\n");
    std::printf("done: %s\n", Utf8Of(out).c_str());
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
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
