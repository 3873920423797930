#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"

namespace varnelhost {

void AddParamsCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand("params", "not built yet");
    command->callback([] { throw CommandFailure("params: not built yet"); });
}

}  // namespace varnelhost
