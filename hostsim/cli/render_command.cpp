#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"

namespace varnelhost {

void AddRenderCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand("render", "not built yet");
    command->callback([] { throw CommandFailure("render: not built yet"); });
}

}  // namespace varnelhost
