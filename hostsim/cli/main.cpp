// varnel-host: a small stand-in host for the Varnel Key effect.
#include <cstdio>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"varnel-host: loads the Varnel Key module and drives it as a host editor does"};
    app.require_subcommand(1);
    varnelhost::AddInfoCommand(app);
    varnelhost::AddParamsCommand(app);
    varnelhost::AddRenderCommand(app);
    varnelhost::AddDemoCommand(app);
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
