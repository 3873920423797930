// What every frei0r instance of the plug-in shares: the module, loaded once
// by f0r_init, and the warnings, each printed once for the whole process.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "hostsim/loader/module_loader.h"

namespace varnelfrei0r {

// The module file to load: VARNEL_KEY_MODULE when it is set and not empty,
// otherwise libVarnelKey.so in the folder this plug-in was loaded from.
std::string ModulePath();

// Loads the module (registration list first) unless it is loaded already.
// Returns false after one line on stderr naming why it cannot be had.
bool LoadModule();
// Lets go of the plug-in's hold on the module; instances still alive keep it
// loaded until the last of them is gone.
void UnloadModule();
// The loaded module, or null when f0r_init did not load one.
std::shared_ptr<const hostsim::LoadedModule> Module();

// Prints "varnelkey: <text>" on stderr the first time this key is seen in the
// process; the key is the thing warned about (a path, a frame size).
void WarnOnce(const std::string& key, const std::string& text);
// The same, every time.
void Warn(const std::string& text);

// Held while an instance chooses its matte or tears down: the host libraries
// keep one dialog script and one allocator count for the whole process, so a
// tear-down's balance check must not see another instance's dialog midway.
std::mutex& HostLibrariesMutex();

}  // namespace varnelfrei0r
