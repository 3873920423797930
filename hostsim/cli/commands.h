// varnel-host's subcommands. Each adds itself to the application; a command
// that fails throws CommandFailure, which main prints as one line on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace varnelhost {

class CommandFailure : public std::runtime_error {
public:
    explicit CommandFailure(const std::string& message, int exitCode = 1)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_;
};

void AddInfoCommand(CLI::App& app);
void AddParamsCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddDemoCommand(CLI::App& app);

// The module built beside this program (libVarnelKey.so or VarnelKey.dll).
std::string DefaultModulePath();
// The folder this program lives in.
std::string ProgramFolder();

}  // namespace varnelhost
