// Loading a module as a host does: the registration list is read from the
// file and checked before any of the module's code is loaded.
#pragma once

#include <memory>
#include <string>

#include "hostsim/loader/load_error.h"
#include "hostsim/loader/module_file.h"
#include "hostsim/loader/registration.h"
#include "module/host/entry_point.h"

namespace hostsim {

// The file name of the module as the project builds it, for programs that
// look for it beside themselves.
#if defined(_WIN32)
inline constexpr char kModuleFileName[] = "VarnelKey.dll";
#else
inline constexpr char kModuleFileName[] = "libVarnelKey.so";
#endif

class LoadedModule {
public:
    // Reads and checks the registration list, then loads the code and resolves
    // the entry point the list names. Throws LoadError ("PATH: fault").
    static std::unique_ptr<LoadedModule> Load(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& Path() const { return path_; }
    const hostsim::Registration& Registration() const { return registration_; }
    vk::EffectMainFn Entry() const { return entry_; }

private:
    LoadedModule() = default;
    std::string path_;
    hostsim::Registration registration_;
    void* native_ = nullptr;
    vk::EffectMainFn entry_ = nullptr;
};

}  // namespace hostsim
