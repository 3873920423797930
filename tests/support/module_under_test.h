// Where tests find the built module and the project's files.
#pragma once

#include <string>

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

}  // namespace testsupport
