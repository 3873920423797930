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
#include "hostsim/params/params_area.h"
#include "hostsim/params/project.h"

namespace varnelhost {
namespace {

struct ParamsOptions {
    std::string module;
    std::string lang;
    std::string project;
    std::string saveProject;
    std::optional<std::string> matte;
    std::optional<int32_t> method;
    std::optional<int32_t> reverse;
};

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

void PrintParams(hostsim::Instance& instance) {
    hostsim::ParamsArea& params = instance.params();
    std::printf("parameters (numParams %d):\n", instance.Out().numParams);
    std::printf("  0  input layer\n");
    for (const hostsim::HeldParam& held : params.Held()) {
        const vk::ParamDef& def = held.Definition();
        const vk::ParamDef& value = params.Value(held.index);
        std::printf("  %d  %-20s %s\n", held.index, Quoted(held.name).c_str(), TypeName(held.paramType));
        switch (held.paramType) {
            case vk::kParamTypeArbitrary: {
                const char* defaultText = static_cast<const char*>(def.u.arb.defaultValue);
                std::printf("       default: %s\n",
                            defaultText == nullptr
                                ? "none"
                                : Quoted(std::string(defaultText, strnlen(defaultText, vk::kPathBlockSize))).c_str());
                std::printf("       value:   %s\n",
                            value.u.arb.value == nullptr ? "none" : Quoted(params.MattePath()).c_str());
                break;
            }
            case vk::kParamTypePopup: {
                std::printf("       choices:");
                std::string names = held.choiceNames;
                int number = 1;
                for (size_t start = 0;; ++number) {
                    const size_t bar = names.find('|', start);
                    std::printf(" %d %s", number, Quoted(names.substr(start, bar - start)).c_str());
                    if (bar == std::string::npos) break;
                    start = bar + 1;
                }
                std::printf("\n       default: %d   value: %d\n", def.u.popup.defaultValue, value.u.popup.value);
                break;
            }
            case vk::kParamTypeCheckbox:
                std::printf("       label: %s   default: %d   value: %d\n", Quoted(held.label).c_str(),
                            def.u.checkbox.defaultValue, value.u.checkbox.value);
                break;
            default:
                break;
        }
    }
}

void RunParams(const ParamsOptions& options) {
    const std::unique_ptr<hostsim::LoadedModule> module = LoadModuleOrFail(options.module);

    // The module outlives the instance: the instance gives its values back
    // through the module when it goes.
    hostsim::Instance instance(module->Entry());
    hostsim::ParamsArea& params = instance.params();
    if (!options.lang.empty()) {
        try {
            params.LoadCatalogue(CataloguePath(options.lang));
        } catch (const hostsim::ParamsError& e) {
            throw CommandFailure(e.what());
        }
    }

    std::string failure = SetUpEffect(instance);
    if (failure.empty()) {
        try {
            if (!options.project.empty()) hostsim::LoadProject(instance, options.project);
            if (options.matte) params.SetMattePath(*options.matte);
            if (options.method) {
                // Only what a project can hold again: 0 (taken as 1) to the number of choices.
                const hostsim::HeldParam* popup = params.HeldAt(vk::kParamMethod);
                const int32_t choices = popup != nullptr ? popup->Definition().u.popup.numChoices : 0;
                if (*options.method < 0 || *options.method > choices)
                    throw hostsim::ParamsError("--method " + std::to_string(*options.method) +
                                               ": expected 0 to " + std::to_string(choices));
                params.SetMethod(*options.method);
            }
            if (options.reverse) params.SetReverse(*options.reverse);
            std::printf("module: %s\n", module->Path().c_str());
            if (!options.lang.empty()) std::printf("language: %s\n", options.lang.c_str());
            PrintParams(instance);
            if (!options.saveProject.empty()) {
                hostsim::SaveProject(instance, options.saveProject);
                std::printf("saved project %s\n", options.saveProject.c_str());
            }
        } catch (const hostsim::ProjectError& e) {
            failure = e.what();
        } catch (const hostsim::ParamsError& e) {
            failure = e.what();
        }
    }

    TearDownEffect(instance, failure);
    std::printf("balance: everything given back\n");
}

}  // namespace

void AddParamsCommand(CLI::App& app) {
    auto options = std::make_shared<ParamsOptions>();
    CLI::App* command =
        app.add_subcommand("params", "Set up the effect and print its parameters as the host holds them");
    command->add_option("module", options->module, "The module to load (default: the one beside varnel-host)");
    command->add_option("--lang", options->lang,
                        "Translation catalogue: a language (de, fr: bin/lang/<xx>.json) or a JSON file");
    command->add_option("--project", options->project, "Load the parameter values from this project file");
    command->add_option("--save-project", options->saveProject, "Save the parameter values to this project file");
    command->add_option("--matte", options->matte, "Set the matte path (after --project)");
    command->add_option("--method", options->method, "Set the method popup's value, 0 to 2 (after --project)");
    command->add_option("--reverse", options->reverse, "Set the reverse checkbox's value (after --project)");
    command->callback([options] { RunParams(*options); });
}

}  // namespace varnelhost
