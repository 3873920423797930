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
#include "hostsim/cli/commands.h"
#include "hostsim/core/session.h"
#include "hostsim/loader/module_loader.h"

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

void RunRender(const RenderOptions& options) {
    hostsim::FrameOptions frameOptions;
    frameOptions.downsampleX = frameOptions.downsampleY = ParseRatio("--downsample", options.downsample);
    frameOptions.pixelAspect = ParseRatio("--par", options.par);
    if (frameOptions.downsampleX.num > frameOptions.downsampleX.den) {
        throw CommandFailure("--downsample " + options.downsample + ": at most 1/1");
    }
    if (options.app.size() != 4) throw CommandFailure("--app " + options.app + ": expected four characters");
    const hostsim::Method method = ParseMethodOption(options.method);
    CheckOutputName("-o", options.output);
    CheckOutputName("--sheet", options.sheet);

    const hostsim::Image picture = ReadPicture("--layer", options.layer);
    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options.module);
    hostsim::SessionOptions sessionOptions;
    sessionOptions.appId = AppId(options.app);
    hostsim::Session session(*module, sessionOptions);

    if (!options.project.empty()) session.LoadProject(options.project);
    if (!options.matte.empty()) {
        try {
            session.ChooseMatte(options.matte);
        } catch (const hostsim::Error& e) {
            throw CommandFailure("--matte " + std::string(e.what()));
        }
    }
    if (options.project.empty() || options.methodGiven) session.SetMethod(method);
    if (options.project.empty() || options.reverseGiven) session.SetReverse(options.reverse);

    const hostsim::Frame frame = session.RenderFrame(picture, frameOptions);
    const vk::Rational ds = frameOptions.downsampleX, par = *frameOptions.pixelAspect;
    std::printf("layer: %s, %u x %u (downsample %u/%u, pixel aspect %u/%u)\n", options.layer.c_str(),
                frame.output.width, frame.output.height, ds.num, ds.den, par.num, par.den);
    std::printf("matte: %s\n", frame.mattePath.empty() ? "none (the layer passes through)" : frame.mattePath.c_str());
    std::printf("method: %s%s\n", hostsim::MethodName(session.GetMethod()), session.Reverse() ? ", reversed" : "");
    std::printf("render: %s\n", frame.result == vk::kErrNone ? "0" : DescribeResult(frame).c_str());
    if (!frame.mattePath.empty() && !frame.matteHad) {
        std::fprintf(stderr, "varnel-host: warning: the matte could not be had (%s: %s); the frame is opaque black\n",
                     frame.mattePath.c_str(), frame.matteProblem.c_str());
    }
    if (!options.saveProject.empty()) {
        session.SaveProject(options.saveProject);
        std::printf("saved project %s\n", options.saveProject.c_str());
    }
    session.TearDown();

    if (!options.output.empty()) {
        WritePicture("-o", options.output, frame.output);
        std::printf("wrote %s\n", options.output.c_str());
    }
    if (!options.sheet.empty()) {
        WritePicture("--sheet", options.sheet, FrameSheet(frame));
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
