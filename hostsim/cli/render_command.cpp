// varnel-host render: one frame keyed as a host makes it. The layer is decoded
// and handed over as BGRA (downsampled when asked), the matte path set, the
// render command sent, and the keyed frame written as an RGBA PNG, with an
// optional contact sheet: layer, the matte as applied, result over a
// checkerboard.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CLI/CLI.hpp"
#include "hostlibs/control/dialog_control.h"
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
    bool methodGiven = false;   // with --project, only given options replace the project's values
    bool reverseGiven = false;
};

// Digits only on both sides: no sign, no spaces, each part 1 to 2^32 - 1, the
// same on every platform (sscanf's %lu would take "-1" as a huge number).
// N/D with digits only on both sides, each 1 to 2^32 - 1, alike on every
// platform (sscanf's %lu would take "-1" for a large number).
vk::Rational ParseRatio(const std::string& option, const std::string& text) {
    const CommandFailure bad(option + " " + text + ": expected N/D with positive whole numbers");
    const auto part = [&](const char* first, const char* last) {
        uint32_t value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (first == last || ec != std::errc() || end != last || value == 0) throw bad;
        return value;
    };
    const size_t slash = text.find('/');
    if (slash == std::string::npos) throw bad;
    return {part(text.data(), text.data() + slash), part(text.data() + slash + 1, text.data() + text.size())};
}

// Chooses the matte through the module's own dialog command, the scripted
// answer being path: the module stores, flags and registers it as a user's choice.
void SetMatte(hostsim::Instance& instance, const std::string& path) {
    if (path.size() >= vk::kPathBlockSize) {
        throw CommandFailure("--matte " + path + ": a path holds at most " + std::to_string(vk::kPathBlockSize - 1) +
                             " bytes");
    }
    instance.ClearMessage();
    tarnview::control::QueueAccept(path);
    const int32_t err = instance.files().RunDialog();
    if (err != vk::kErrNone || instance.params().MattePath() != path) {
        const std::string message = instance.Message();
        throw CommandFailure("--matte " + path + ": the dialog did not take it" +
                             (message.empty() ? std::string() : ": " + message));
    }
}

std::vector<uint8_t> ContactSheet(const hostsim::Image& layer, const std::vector<uint8_t>& result, uint32_t w,
                                  uint32_t h, uint32_t* sheetW, uint32_t* sheetH) {
    constexpr uint32_t kGap = 8;
    *sheetW = 3 * w + 4 * kGap;
    *sheetH = h + 2 * kGap;
    std::vector<uint8_t> sheet(size_t{4} * *sheetW * *sheetH);
    for (size_t i = 0; i < sheet.size(); i += 4) {
        sheet[i] = sheet[i + 1] = sheet[i + 2] = 40;
        sheet[i + 3] = 255;
    }
    auto put = [&](uint32_t panel, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &sheet[(size_t{kGap + y} * *sheetW + kGap + panel * (w + kGap) + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* out = &result[(size_t{y} * w + x) * 4];  // RGBA
            const uint8_t* in = &layer.rgba[(size_t{y} * w + x) * 4];
            put(0, x, y, in[0], in[1], in[2]);
            put(1, x, y, out[3], out[3], out[3]);
            const int check = ((x / 16) + (y / 16)) % 2 == 0 ? 200 : 120;
            const int a = out[3];
            auto over = [&](int c) { return uint8_t((c * a + check * (255 - a) + 127) / 255); };
            put(2, x, y, over(out[0]), over(out[1]), over(out[2]));
        }
    }
    return sheet;
}

void RunRender(const RenderOptions& options) {
    const vk::Rational downsample = ParseRatio("--downsample", options.downsample);
    const vk::Rational par = ParseRatio("--par", options.par);
    if (downsample.num > downsample.den) throw CommandFailure("--downsample " + options.downsample + ": at most 1/1");
    if (options.app.size() != 4) throw CommandFailure("--app " + options.app + ": expected four characters");
    int32_t method = 0;
    if (options.method == "alpha") {
        method = 1;
    } else if (options.method == "luma") {
        method = 2;
    } else {
        throw CommandFailure("--method " + options.method + ": expected alpha or luma");
    }

    hostsim::Image picture;
    std::string error;
    if (!hostsim::ReadImage(options.layer, &picture, &error)) {
        throw CommandFailure("--layer " + options.layer + ": " + error);
    }

    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options.module);

    hostsim::Instance instance(module->Entry());
    char app[5] = {};
    std::memcpy(app, options.app.data(), 4);
    instance.In().appId = vk::FourCc(app);

    std::string failure = SetUpEffect(instance);

    hostsim::MediaArea& media = instance.media();
    std::vector<uint8_t> result;
    uint32_t w = 0, h = 0;
    if (failure.empty()) {
        try {
            media.MakeLayer(picture, downsample, downsample);
            instance.In().pixelAspectRatio = par;
            w = uint32_t(media.Layer().width);
            h = uint32_t(media.Layer().height);
            media.MakeOutput(w, h);
            if (!options.project.empty()) hostsim::LoadProject(instance, options.project);
            if (!options.matte.empty()) SetMatte(instance, options.matte);
            if (options.project.empty() || options.methodGiven) instance.params().SetMethod(method);
            if (options.project.empty() || options.reverseGiven) instance.params().SetReverse(options.reverse ? 1 : 0);

            instance.journal().Clear();
            instance.ClearMessage();
            const int32_t err = instance.Call(vk::kCmdRender, nullptr, &media.Output());
            result = BgraToRgba(media.OutputPixels());
            std::printf("layer: %s, %u x %u (downsample %u/%u, pixel aspect %u/%u)\n", options.layer.c_str(), w, h,
                        downsample.num, downsample.den, par.num, par.den);
            std::printf("matte: %s\n", instance.params().MattePath().empty() ? "none (the layer passes through)"
                                                                             : instance.params().MattePath().c_str());
            std::printf("method: %s%s\n", instance.params().Method() >= 2 ? "luma" : "alpha",
                        instance.params().Reverse() != 0 ? ", reversed" : "");
            std::printf("render: %s\n", err == vk::kErrNone ? "0" : Describe(instance, err).c_str());
            bool matteLost = false;
            for (const hostsim::JournalEntry& e : instance.journal().Find("FillWorld")) {
                matteLost = matteLost || e.args[0] == "0xff000000";
            }
            if (matteLost) {
                std::string why;
                hostsim::Image probe;
                if (hostsim::ReadImage(instance.params().MattePath(), &probe, &why)) {
                    why = "it could not be fitted to the layer";
                }
                std::fprintf(stderr, "varnel-host: warning: the matte could not be had (%s: %s); the frame is opaque black\n",
                             instance.params().MattePath().c_str(), why.c_str());
            }
            if (!options.saveProject.empty()) {
                hostsim::SaveProject(instance, options.saveProject);
                std::printf("saved project %s\n", options.saveProject.c_str());
            }
        } catch (const hostsim::ParamsError& e) {
            failure = e.what();
        } catch (const hostsim::ProjectError& e) {
            failure = e.what();
        } catch (const CommandFailure& e) {
            failure = e.what();
        }
    }

    TearDownEffect(instance, failure);

    if (!options.output.empty()) {
        if (!hostsim::WritePng(options.output, w, h, result.data(), &error)) {
            throw CommandFailure("-o " + options.output + ": " + error);
        }
        std::printf("wrote %s\n", options.output.c_str());
    }
    if (!options.sheet.empty()) {
        // The sheet shows the layer as rendered: downsampled when asked.
        hostsim::Image shown;
        shown.width = w;
        shown.height = h;
        shown.rgba = BgraToRgba(std::vector<uint8_t>(media.Layer().data, media.Layer().data + size_t{4} * w * h));
        uint32_t sheetW = 0, sheetH = 0;
        const std::vector<uint8_t> sheet = ContactSheet(shown, result, w, h, &sheetW, &sheetH);
        if (!hostsim::WritePng(options.sheet, sheetW, sheetH, sheet.data(), &error)) {
            throw CommandFailure("--sheet " + options.sheet + ": " + error);
        }
        std::printf("wrote %s\n", options.sheet.c_str());
    }
    std::printf("balance: everything given back\n");
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = app.add_subcommand("render", "Key one frame: a layer image, a matte image, a PNG out");
    command->add_option("--module", options->module, "The module to load (default: the one beside varnel-host)");
    command->add_option("--layer", options->layer, "The layer: any image the host decodes")->required();
    command->add_option("--matte", options->matte,
                        "The matte image, chosen through the effect's dialog (none: the layer passes through)");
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
    command->add_option("-o,--output", options->output, "Write the keyed frame here (RGBA PNG)");
    command->add_option("--sheet", options->sheet, "Write a contact sheet here: layer, matte as applied, result");
    command->callback([options, command] {
        options->methodGiven = command->count("--method") > 0;
        options->reverseGiven = command->count("--reverse") > 0;
        RunRender(*options);
    });
}

}  // namespace varnelhost
