/*
 * Keeps the state all instances share: one module reference and the set of warning keys already
 * printed, both in a single Home behind its mutex. LoadModule fills the reference, Module hands
 * out shared copies and UnloadModule drops it. HostLibrariesMutex is a separate lock because a
 * Keyer warns while holding it; the order is that lock first, then Home's, never the reverse.
 */
#include "plugin_home.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace varnelfrei0r {
namespace {

struct Home {
    std::mutex mutex;
    std::shared_ptr<const hostsim::LoadedModule> module;
    std::set<std::string> warned;
};

Home& TheHome() {
    static Home home;
    return home;
}

// The folder this plug-in's own file is in, as the host's loader named it.
std::string OwnFolder() {
    Dl_info info{};
    // The address of a function in this library makes dladdr name the plug-in's file rather than
    // the host program.
    if (dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string file = info.dli_fname;
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

std::string ModulePath() {
    const char* chosen = std::getenv("VARNEL_KEY_MODULE");
    if (chosen != nullptr && chosen[0] != '\0') return chosen;
    const std::string folder = OwnFolder();
    // The root folder is emptied first, giving "/libVarnelKey.so" and not "//libVarnelKey.so".
    return (folder == "/" ? std::string() : folder) + "/libVarnelKey.so";
}

bool LoadModule() {
    Home& home = TheHome();
    const std::lock_guard<std::mutex> lock(home.mutex);
    if (home.module != nullptr) return true;
    try {
        home.module = hostsim::LoadedModule::Load(ModulePath());
        return true;
    } catch (const std::exception& e) {
        // Printed directly because Warn would lock home.mutex, already held here, and std::mutex
        // is not recursive.
        std::fprintf(stderr, "varnelkey: cannot load the keying module: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "varnelkey: cannot load the keying module %s\n", ModulePath().c_str());
    }
    return false;
}

void UnloadModule() {
    Home& home = TheHome();
    const std::lock_guard<std::mutex> lock(home.mutex);
    home.module.reset();
}

std::shared_ptr<const hostsim::LoadedModule> Module() {
    Home& home = TheHome();
    const std::lock_guard<std::mutex> lock(home.mutex);
    return home.module;
}

void WarnOnce(const std::string& key, const std::string& text) {
    Home& home = TheHome();
    const std::lock_guard<std::mutex> lock(home.mutex);
    // insert reports false for a key already present; keys outlive UnloadModule.
    if (!home.warned.insert(key).second) return;
    std::fprintf(stderr, "varnelkey: %s\n", text.c_str());
}

void Warn(const std::string& text) {
    Home& home = TheHome();
    const std::lock_guard<std::mutex> lock(home.mutex);
    std::fprintf(stderr, "varnelkey: %s\n", text.c_str());
}

std::mutex& HostLibrariesMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace varnelfrei0r
