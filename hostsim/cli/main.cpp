// varnel-host: a small stand-in host for the Varnel Key effect.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"
#include "hostsim/cli/crash_guard.h"
#include "hostsim/loader/module_file.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// Windows hands main its arguments in the ANSI code page, which cannot hold
// every file name; take them from the UTF-16 command line as UTF-8 instead.
std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // An empty list tells main to keep the arguments it was given.
    if (wide == nullptr) return out;
    for (int i = 0; i < count; ++i) {
        // With a length of -1 the count includes the terminator, and with no buffer the call only
        // measures: "abc" gives 4.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // A failed conversion still gets one byte, which the resize below takes away. The argument
        // then becomes an empty string and the ones after it keep their positions.
        std::string arg(size_t(bytes > 0 ? bytes : 1), '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        out.push_back(std::move(arg));
    }
    LocalFree(wide);
    return out;
}

}  // namespace
#endif

namespace {

// Levenshtein distance over bytes, with one row kept instead of the whole table. After round i,
// row[j] is the distance between the first i bytes of a and the first j bytes of b; "rendr" and
// "render" are 1 apart.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Still the value of the previous round. It has to be saved before the next line
            // overwrites it, as it is the diagonal for j + 1.
            const size_t above = row[j];
            // The cheapest of dropping a byte of a, adding a byte of b, and matching or replacing
            // one for the other.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown subcommand 'rendr' (did you mean 'render'?)" when the first
// word names no subcommand; "" when it does or is an option.
std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return "";
    const std::string word = argv[1];
    std::string nearest;
    // The comparison below is strict, so distances of 1 and 2 qualify and 3 does not. Among
    // equally near names the first one registered stays.
    size_t best = 3;  // suggest only close spellings
    // The overload with a filter goes over the registered subcommands. The one without arguments
    // gives those already parsed, and nothing has been parsed at this point.
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == word) return "";
        const size_t d = EditDistance(word, sub->get_name());
        if (d < best) {
            best = d;
            nearest = sub->get_name();
        }
    }
    return "unknown subcommand '" + word + "'" + (nearest.empty() ? "" : " (did you mean '" + nearest + "'?)");
}

// Handed to CLI11 as a function, so the module file is read only when --version is asked for. A
// module that cannot be read does not fail the command; the reason takes the place of its version.
std::string VersionText() {
    std::string text = "varnel-host " VARNEL_TOOL_VERSION "\n";
    const std::string module = varnelhost::DefaultModulePath();
    try {
        char version[16];
        std::snprintf(version, sizeof version, "0x%08X", hostsim::ReadRegistration(module).version);
        text += "module " + module + ": version " + version;
    } catch (const hostsim::Error& e) {
        text += std::string("module: ") + e.what();
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    varnelhost::InstallCrashGuard();

#if defined(_WIN32)
    std::vector<std::string> utf8 = Utf8Arguments();
    std::vector<char*> utf8Pointers;
    // The pointers are taken once the list is complete, since a growing vector could move the
    // strings. Both vectors stay in main's scope because argv points into them during parsing.
    for (std::string& arg : utf8) utf8Pointers.push_back(arg.data());
    // Keeps argv[argc] null, as it is for any main.
    utf8Pointers.push_back(nullptr);
    if (!utf8.empty()) {
        argc = int(utf8.size());
        argv = utf8Pointers.data();
    }
#endif
    CLI::App app{"varnel-host: loads the Varnel Key module and drives it as a host editor does"};
    app.require_subcommand(1);
    // Paths such as /work/x.png are arguments, not Windows-style options;
    // subcommands inherit this.
    app.allow_windows_style_options(false);
    // The last of a repeated option wins, as in most tools; subcommands inherit this.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_version_flag("--version", &VersionText, "Print the tool's and the module's versions");
    // The subcommands come after the settings above because CLI11 copies those into a subcommand
    // when it is created.
    varnelhost::AddInfoCommand(app);
    varnelhost::AddParamsCommand(app);
    varnelhost::AddRenderCommand(app);
    varnelhost::AddDemoCommand(app);
    varnelhost::AddValidateCommand(app);
    // Runs after the subcommands are registered, so that there are names to compare with, and
    // before parsing, so that a misspelt word gets this message instead of CLI11's own.
    if (const std::string unknown = UnknownSubcommand(app, argc, argv); !unknown.empty()) {
        std::fprintf(stderr, "varnel-host: %s\n", unknown.c_str());
        return varnelhost::kExitUsage;
    }
    // The subcommand callbacks run inside parse, so their exceptions arrive here too. The help and
    // version requests derive from CLI::ParseError and must be caught before it, or they would be
    // reported as usage errors; likewise bad_alloc comes before std::exception.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "varnel-host: %s (see --help)\n", e.what());
        return varnelhost::kExitUsage;
    } catch (const varnelhost::ExitWith& e) {
        // Ends with the given code and prints nothing here.
        return e.code;
    } catch (const varnelhost::CommandFailure& e) {
        std::fprintf(stderr, "varnel-host: %s\n", e.what());
        return e.ExitCode();
    } catch (const hostsim::Error& e) {
        std::fprintf(stderr, "varnel-host: %s\n", e.what());
        return varnelhost::ExitCodeOf(e);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "varnel-host: out of memory\n");
        return varnelhost::kExitInternal;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varnel-host: %s\n", e.what());
        return varnelhost::kExitInternal;
    }
    return 0;
}
