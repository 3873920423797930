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

#include "hostsim/core/session.h"

namespace hostsim {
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
void AddValidateCommand(CLI::App& app);

// The module built beside this program (libVarnelKey.so or VarnelKey.dll).
std::string DefaultModulePath();
// The folder this program lives in.
std::string ProgramFolder();

// Loads the module at path (DefaultModulePath() when empty); a fault of the
// file becomes a CommandFailure.
std::unique_ptr<hostsim::LoadedModule> LoadModuleOrFail(const std::string& path);

// "de" names bin/lang/de.json; anything with a slash or a .json ending is a file.
std::string CataloguePath(const std::string& lang);

// --- options shared by commands; each throws CommandFailure naming the option
vk::Rational ParseRatio(const std::string& option, const std::string& text);
hostsim::Method ParseMethodOption(const std::string& text);
uint32_t AppId(const std::string& text);  // four characters
// Refuses, before any work, an output name whose format the host cannot write.
void CheckOutputName(const std::string& option, const std::string& path);

// --- pictures in and out -------------------------------------------------------
hostsim::Image ReadPicture(const std::string& option, const std::string& path);
void WritePicture(const std::string& option, const std::string& path, const hostsim::Image& picture);

// "error N", with the module's message when it left one.
std::string DescribeResult(const hostsim::Frame& frame);
// One frame's sheet: the layer as rendered, the alpha the key gave, the result over a checkerboard.
hostsim::Image FrameSheet(const hostsim::Frame& frame);

}  // namespace varnelhost
