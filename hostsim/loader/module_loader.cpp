#include "hostsim/loader/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {

// Interim loader: loads the code and resolves EffectMain; the registration
// list is not read yet.
std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path) {
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) throw LoadError(path + ": cannot load the module");
    module->native_ = handle;
    module->entry_ = reinterpret_cast<vk::EffectMainFn>(
        reinterpret_cast<void*>(GetProcAddress(handle, vk::kEntryPointName)));
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw LoadError(path + ": cannot load the module: " + dlerror());
    module->native_ = handle;
    module->entry_ = reinterpret_cast<vk::EffectMainFn>(dlsym(handle, vk::kEntryPointName));
#endif
    if (module->entry_ == nullptr) throw LoadError(path + ": the module does not export EffectMain");
    return module;
}

LoadedModule::~LoadedModule() {
#if defined(_WIN32)
    if (native_ != nullptr) FreeLibrary(static_cast<HMODULE>(native_));
#else
    if (native_ != nullptr) dlclose(native_);
#endif
}

}  // namespace hostsim
