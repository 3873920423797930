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

#include "hostsim/cli/exit_codes.h"
#include "hostsim/core/session.h"

namespace hostsim {
class LoadedModule;
}  // namespace hostsim

namespace varnelhost {

// A failure of a command: one line, and the exit code that names its kind.
class CommandFailure : public std::runtime_error {
public:
    explicit CommandFailure(const std::string& message, int exitCode = kExitInternal)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// Ends a command with this exit code; what went wrong has been said already.
struct ExitWith {
    int code;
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
// Failures name the option and the file: kExitInput for reading, kExitOutput for writing.
hostsim::Image ReadPicture(const std::string& option, const std::string& path,
                           hostsim::PixelOrder order = hostsim::PixelOrder::Rgba);
// Written whole and moved into place ("-" is the standard output). Returns
// false when keepExisting and the file was there. threads: for the one
// picture's compression, 0 for as many as help, 1 when many pictures are
// being written at once.
bool WritePicture(const std::string& option, const std::string& path, const hostsim::Image& picture,
                  bool keepExisting = false, unsigned threads = 0);

// Saves the session's values as a project file, written whole and moved into
// place; a relative matte path is stored relative to the project's folder.
// Returns false when keepExisting and the file was there.
bool SaveProjectFile(hostsim::Session& session, const std::string& path, bool keepExisting = false);

// The exit code for an error of the host library.
int ExitCodeOf(const hostsim::Error& error);

// "error N", with the module's message when it left one.
std::string DescribeResult(const hostsim::Frame& frame);
// One frame's sheet: the layer as rendered, the alpha the key gave, the result over a checkerboard.
hostsim::Image FrameSheet(const hostsim::Frame& frame);

}  // namespace varnelhost
