// varnel-host params: global setup and parameter setup as a host makes them,
// the parameters as the host then holds them, optionally a project loaded
// and saved, then global setdown and the balance check.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"
#include "hostsim/core/instance.h"
#include "hostsim/loader/module_loader.h"

namespace varnelhost {
namespace {

// The optional fields keep "not given" apart from a given value, so that --method 0 or an empty
// matte path still takes effect. For the plain strings, empty means not given.
struct ParamsOptions {
    std::string module;
    std::string lang;
    std::string project;
    std::string saveProject;
    std::optional<std::string> matte;
    std::optional<int32_t> method;
    std::optional<int32_t> reverse;
};

// Serves both the printed list and the error text of IndexOf, so a type without a case here still
// gets a readable name.
const char* TypeName(int32_t type) {
    switch (type) {
        case vk::kParamTypeArbitrary:
            return "arbitrary data";
        case vk::kParamTypePopup:
            return "popup";
        case vk::kParamTypeCheckbox:
            return "checkbox";
        default:
            return "unknown type";
    }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Names, defaults and choices come from the parameter's description, while the current value is
// asked of the session. The output therefore shows what a loaded project or an option has changed.
void PrintParams(hostsim::Session& session) {
    std::printf("parameters (numParams %d):\n", session.instance().Out().numParams);
    // The input layer's row is written out here and not taken from session.Params().
    std::printf("  0  input layer\n");
    for (const hostsim::ParamInfo& param : session.Params()) {
        std::printf("  %d  %-20s %s\n", param.index, Quoted(param.name).c_str(), TypeName(param.type));
        switch (param.type) {
            case vk::kParamTypeArbitrary: {
                // The arbitrary parameter's value is read as a path through MattePath; the popup
                // and the checkbox go through ValueOf, which is printed as an integer.
                const std::string value = session.MattePath();
                std::printf("       default: %s\n", param.defaultText.empty() ? "none" : Quoted(param.defaultText).c_str());
                std::printf("       value:   %s\n", value.empty() ? "none" : Quoted(value).c_str());
                break;
            }
            case vk::kParamTypePopup:
                // No line break here: the choices follow on the same line, each with a number
                // counted from 1, and the next printf begins with the break.
                std::printf("       choices:");
                for (size_t i = 0; i < param.choices.size(); ++i)
                    std::printf(" %zu %s", i + 1, Quoted(param.choices[i]).c_str());
                std::printf("\n       default: %d   value: %d\n", param.defaultValue, session.ValueOf(param.index));
                break;
            case vk::kParamTypeCheckbox:
                std::printf("       label: %s   default: %d   value: %d\n", Quoted(param.label).c_str(),
                            param.defaultValue, session.ValueOf(param.index));
                break;
            default:
                break;
        }
    }
}

// The params index of the first parameter of a type, as the module added them.
int32_t IndexOf(const hostsim::Session& session, int32_t type) {
    for (const hostsim::ParamInfo& param : session.Params())
        if (param.type == type) return param.index;
    // Blamed on the module with kExitModule, because the option itself was valid and it is the
    // effect that lacks such a parameter.
    throw CommandFailure("the effect has no parameter of type " + std::string(TypeName(type)), kExitModule);
}

// The order of the steps decides the result. The project is loaded first, so that the single
// options override its values; then the parameters are printed, saved and torn down. An exception
// in any step skips the rest.
void RunParams(const ParamsOptions& options) {
    // Declared before the session, which is built on it, so that the session is destroyed first
    // and the module outlives it.
    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options.module);
    hostsim::SessionOptions sessionOptions;
    sessionOptions.catalogue = CataloguePath(options.lang);
    hostsim::Session session(*module, sessionOptions);
    if (!options.project.empty()) session.LoadProject(options.project);
    if (options.matte) session.SetMattePath(*options.matte);
    try {
        // The parameter is found by its type and not by a fixed index, so the order in which the
        // module adds its parameters does not matter.
        if (options.method) session.SetValueOf(IndexOf(session, vk::kParamTypePopup), *options.method);
        if (options.reverse) session.SetValueOf(IndexOf(session, vk::kParamTypeCheckbox), *options.reverse);
    } catch (const hostsim::Error& e) {
        // Puts "--" in front of the error's text and keeps the exit code that ExitCodeOf gives for
        // the original error.
        throw CommandFailure(std::string("--") + e.what(), ExitCodeOf(e));
    }
    // Asked of the loaded module and not of the options, so a path is shown even when none was
    // named.
    std::printf("module: %s\n", module->Path().c_str());
    if (!options.lang.empty()) std::printf("language: %s\n", options.lang.c_str());
    PrintParams(session);
    // Saves the values just printed, overrides included, and has to come before TearDown while the
    // session is still set up.
    if (!options.saveProject.empty()) {
        (void)SaveProjectFile(session, options.saveProject);
        std::printf("saved project %s\n", options.saveProject.c_str());
    }
    // Called here and not left to the end of the scope, so that the balance line appears only once
    // it has returned; if it throws, the error goes to main instead.
    session.TearDown();
    std::printf("balance: everything given back\n");
}

}  // namespace

void AddParamsCommand(CLI::App& app) {
    // Shared with the callback, because parsing fills these fields and RunParams reads them after
    // this function has returned.
    auto options = std::make_shared<ParamsOptions>();
    CLI::App* command =
        app.add_subcommand("params", "Set up the effect and print its parameters as the host holds them");
    command->add_option("module", options->module, "The module to load (default: the one beside varnel-host)");
    command->add_option("--lang", options->lang,
                        "Translation catalogue: a language (de, fr: bin/lang/<xx>.json) or a JSON file");
    command->add_option("--project", options->project, "Load the parameter values from this project file");
    command->add_option("--save-project", options->saveProject, "Save the parameter values to this project file");
    // For the std::optional fields CLI11 stores a value only if the option was given, and
    // RunParams tests for that.
    command->add_option("--matte", options->matte, "Set the matte path (after --project)");
    command->add_option("--method", options->method, "Set the method popup's value, 0 to 2 (after --project)");
    command->add_option("--reverse", options->reverse, "Set the reverse checkbox's value (after --project)");
    command->callback([options] { RunParams(*options); });
}

}  // namespace varnelhost
