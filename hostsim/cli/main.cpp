// varnel-host: a small stand-in host for the Varnel Key effect.
#include <cstdio>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"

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
    if (wide == nullptr) return out;
    for (int i = 0; i < count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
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

int main(int argc, char** argv) {
#if defined(_WIN32)
    std::vector<std::string> utf8 = Utf8Arguments();
    std::vector<char*> utf8Pointers;
    for (std::string& arg : utf8) utf8Pointers.push_back(arg.data());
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
    varnelhost::AddInfoCommand(app);
    varnelhost::AddParamsCommand(app);
    varnelhost::AddRenderCommand(app);
    varnelhost::AddDemoCommand(app);
    varnelhost::AddValidateCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const varnelhost::CommandFailure& e) {
        std::fprintf(stderr, "varnel-host: %s\n", e.what());
        return e.ExitCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varnel-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
