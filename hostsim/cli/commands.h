// varnel-host's subcommands. Each adds itself to the application; a command
// that fails throws CommandFailure, which main prints as one line on stderr.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace hostsim {
class Instance;
class LoadedModule;
}  // namespace hostsim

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

// Loads the module at path (DefaultModulePath() when empty); a fault of the
// file becomes a CommandFailure.
std::unique_ptr<hostsim::LoadedModule> LoadModuleOrFail(const std::string& path);

// "error N", with the module's message when it left one.
std::string Describe(hostsim::Instance& instance, int32_t err);

// Global setup, then parameter setup; "" when both succeed, otherwise what failed.
std::string SetUpEffect(hostsim::Instance& instance);

// The host gives back the values it holds and sends global setdown, then
// checks the balance: throws CommandFailure with failure (when not empty)
// and with whatever the module left behind.
void TearDownEffect(hostsim::Instance& instance, std::string failure);

// "de" names bin/lang/de.json; anything with a slash or a .json ending is a file.
std::string CataloguePath(const std::string& lang);

// BGRA pixels to RGBA, in place of a copy.
std::vector<uint8_t> BgraToRgba(std::vector<uint8_t> pixels);

}  // namespace varnelhost
