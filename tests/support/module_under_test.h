// Where tests find the built module and the project's files.
#pragma once

#include <filesystem>
#include <string>

#include <memory>

#include "hostsim/core/session.h"
#include "hostsim/loader/module_loader.h"

namespace testsupport {

// The folder of the built programs and the module (VARNEL_BIN_DIR, else the build's).
std::string BinDir();
// The project's source folder (VARNEL_SOURCE_DIR, else the configured one).
std::string SourceDir();
// The path of the built module.
std::string BuiltModulePath();
// The built module, loaded through the host's loader once per test program.
hostsim::LoadedModule& BuiltModule();

// A session of the built module: global and parameter set-up done, the
// match name from its registration list. The one set-up every test and
// benchmark that needs a set-up effect starts from.
std::unique_ptr<hostsim::Session> BuiltSession(hostsim::SessionOptions options = {});

// A UTF-8 file name as a path (its wide form on Windows).
std::filesystem::path PathOf(const std::string& utf8);

// The whole content of a file, "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Runs the built varnel-host with UTF-8 arguments (handed over as UTF-16 on
// Windows, so any file name survives), as a user runs it. Both of its streams
// go to outputFile, or only its errors when errorsOnly. Returns its exit code.
int RunVarnelHost(const std::string& arguments, const std::string& outputFile, bool errorsOnly = false);
// The same with its two streams in two files; shellPrefix runs first in the
// same shell on POSIX ("ulimit -f 8; "), and is ignored on Windows.
int RunVarnelHostStreams(const std::string& arguments, const std::string& stdoutFile, const std::string& stderrFile,
                         const std::string& shellPrefix = "");

}  // namespace testsupport
