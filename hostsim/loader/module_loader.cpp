#include "hostsim/loader/module_loader.h"

#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#include "hostsim/loader/wide_path.h"
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace hostsim {
namespace {

#if defined(_WIN32)
void* OpenCode(const std::string& path) {
    // An absolute path, so that DLLs beside the module are found first.
    std::wstring wide = WidePath(path);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(wide), ec);
    if (!ec) wide = absolute.wstring();
    // Without an extension Windows would append ".dll" and load another file
    // than the one whose list was read; a trailing dot prevents that.
    if (!std::filesystem::path(wide).has_extension()) wide += L'.';
    HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr)
        throw LoadError(LoadFault::CannotLoadCode,
                        path + ": the code does not load (error " + std::to_string(GetLastError()) + ")");
    return handle;
}

void CloseCode(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

void* FindExport(void* handle, const std::string& name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}
#else
void* OpenCode(const std::string& path) {
    // A bare file name would make dlopen search the system's folders.
    const std::string local = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw LoadError(LoadFault::CannotLoadCode, path + ": the code does not load (" + (why ? why : "?") + ")");
    }
    return handle;
}

void CloseCode(void* handle) { dlclose(handle); }

// dlsym also finds what the module's own dependencies export; only a symbol
// defined in the module itself counts.
void* FindExport(void* handle, const std::string& name) {
    void* symbol = dlsym(handle, name.c_str());
    if (symbol == nullptr) return nullptr;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr(symbol, &info) == 0 || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    if (info.dli_fname == nullptr || map->l_name == nullptr || std::strcmp(info.dli_fname, map->l_name) != 0)
        return nullptr;
    return symbol;
}
#endif

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path) {
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->registration_ = ReadRegistration(path);
    module->native_ = OpenCode(path);
    void* entry = FindExport(module->native_, module->registration_.entryPoint);
    if (entry == nullptr)
        throw LoadError(LoadFault::EntryNotExported,
                        path + ": the entry point '" + PrintableText(module->registration_.entryPoint) +
                            "' is not exported");
    module->entry_ = reinterpret_cast<vk::EffectMainFn>(entry);
    return module;
}

LoadedModule::~LoadedModule() {
    if (native_ != nullptr) CloseCode(native_);
}

}  // namespace hostsim
