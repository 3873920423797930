#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"

namespace varnelhost {

void AddDemoCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand("demo", "not built yet");
    command->callback([] { throw CommandFailure("demo: not built yet"); });
}

}  // namespace varnelhost
