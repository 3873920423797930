#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"

namespace varnelhost {

void AddInfoCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand("info", "not built yet");
    command->callback([] { throw CommandFailure("info: not built yet"); });
}

}  // namespace varnelhost
