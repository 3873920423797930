// Loading a module as a host does: the registration list is read from the
// file and checked before any of the module's code is loaded.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "module/host/entry_point.h"

namespace hostsim {

// A fault of the module file; what() is one line naming the file and the fault.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoadedModule {
public:
    // Reads and checks the registration list, then loads the code and resolves
    // the entry point the list names. Throws LoadError.
    static std::unique_ptr<LoadedModule> Load(const std::string& path);
    ~LoadedModule();

    const std::string& Path() const { return path_; }
    vk::EffectMainFn Entry() const { return entry_; }

private:
    LoadedModule() = default;
    std::string path_;
    void* native_ = nullptr;
    vk::EffectMainFn entry_ = nullptr;
};

}  // namespace hostsim
