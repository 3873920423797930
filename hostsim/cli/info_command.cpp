// varnel-host info: the registration list a module carries, read from the
// file without loading the module's code.
#include <cstdio>
#include <memory>
#include <string>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"
#include "hostsim/loader/module_file.h"
#include "nlohmann/json.hpp"

namespace varnelhost {
namespace {

// Filled in by CLI11 while it parses and read by RunInfo afterwards. An empty module means that
// none was named, and RunInfo then takes DefaultModulePath().
struct InfoOptions {
    std::string module;
    bool json = false;
};

std::string Hex32(uint32_t value) {
    char buffer[16];
    // The result is always ten characters, "0x" and eight digits, so 16 bytes hold it with its
    // terminator; 66051 gives 0x00010203.
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

// Splits a text into its key and its default. A text without a default gets JSON null there, which
// a reader can tell apart from a default that is present but empty.
nlohmann::ordered_json KeyJson(const std::string& text) {
    const hostsim::LocalizedKey split = hostsim::SplitLocalizedKey(text);
    return {{"key", split.key}, {"default", split.hasDefault ? nlohmann::ordered_json(split.defaultText) : nlohmann::ordered_json()}};
}

void PrintJson(const std::string& path, const hostsim::Registration& r) {
    // ordered_json keeps the members in the order written here, where plain json would sort them
    // by name. The version and the flags appear twice, as a number for programs and as hex for
    // people: 65536 beside "0x00010000".
    const nlohmann::ordered_json out = {
        {"file", path},
        {"kind", hostsim::FourCcText(r.kind)},
        {"name", KeyJson(r.nameKey)},
        {"category", KeyJson(r.categoryKey)},
        {"entryPoint", r.entryPoint},
        {"version", r.version},
        {"versionHex", Hex32(r.version)},
        {"globalFlags", r.globalFlags},
        {"globalFlagsHex", Hex32(r.globalFlags)},
        {"matchName", r.matchName},
        {"ePVR", r.epvr},
        {"eSVR", r.esvr},
        {"eINF", r.einf},
        {"kvFL", r.kvfl},
    };
    // Texts from the file need not be UTF-8; such bytes come out as U+FFFD.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

void PrintKey(const char* label, const std::string& text) {
    const hostsim::LocalizedKey split = hostsim::SplitLocalizedKey(text);
    std::printf("%-13s %s\n", label, hostsim::PrintableText(split.key).c_str());
    // Two spaces and an 11-wide label fill the same 13 columns as the labels above, so the default
    // lines up under its key.
    if (split.hasDefault) std::printf("  %-11s %s\n", "default", hostsim::PrintableText(split.defaultText).c_str());
}

void PrintText(const std::string& path, const hostsim::Registration& r) {
    std::printf("%-13s %s\n", "file", path.c_str());
    std::printf("%-13s %s\n", "kind", hostsim::FourCcText(r.kind).c_str());
    PrintKey("name", r.nameKey);
    PrintKey("category", r.categoryKey);
    std::printf("%-13s %s (x86-64)\n", "entry point", hostsim::PrintableText(r.entryPoint).c_str());
    std::printf("%-13s %s\n", "version", Hex32(r.version).c_str());
    std::printf("%-13s %s\n", "global flags", Hex32(r.globalFlags).c_str());
    std::printf("%-13s %s\n", "match name", hostsim::PrintableText(r.matchName).c_str());
    // The casts give %u the unsigned int it expects, whatever integer type the field has.
    std::printf("%-13s %u\n", "ePVR", unsigned(r.epvr));
    std::printf("%-13s %u\n", "eSVR", unsigned(r.esvr));
    std::printf("%-13s %u\n", "eINF", unsigned(r.einf));
    std::printf("%-13s %u\n", "kvFL", unsigned(r.kvfl));
}

void RunInfo(const InfoOptions& options) {
    const std::string path = options.module.empty() ? DefaultModulePath() : options.module;
    hostsim::Registration registration;
    try {
        registration = hostsim::ReadRegistration(path);
    } catch (const hostsim::LoadError& e) {
        // Rethrown so that the process ends with kExitModule. Other exceptions pass through
        // unchanged to the handlers in main.
        throw CommandFailure(e.what(), kExitModule);
    }
    if (options.json) {
        PrintJson(path, registration);
    } else {
        PrintText(path, registration);
    }
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    // CLI11 keeps references to these fields and writes to them during parsing, after this
    // function has returned. The callback's copy of the shared_ptr keeps them alive until then.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command =
        app.add_subcommand("info", "Print the registration list a module carries, without loading its code");
    command->add_option("MODULE", options->module, "the module file (default: the module built beside varnel-host)");
    command->add_flag("--json", options->json, "print the list as JSON");
    command->callback([options] { RunInfo(*options); });
}

}  // namespace varnelhost
