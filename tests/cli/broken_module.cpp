// A module that is the built one in every command but render, where it
// behaves as a broken module does: it crashes (BROKEN_MODULE_CRASHES) or
// answers the render with an error after rendering. It carries the same
// registration list, so the host loads it as it loads any module, and it
// reaches the built module beside it for everything else.
#include <csignal>
#include <cstdint>
#include <string>

#include "module/entry/effect_main.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

vk::EffectMainFn BuiltEntry() {
    static const vk::EffectMainFn entry = [] {
#if defined(_WIN32)
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&BuiltEntry), &self);
        wchar_t path[MAX_PATH * 4];
        std::wstring folder(path, GetModuleFileNameW(self, path, DWORD(std::size(path))));
        folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
        HMODULE built = LoadLibraryW((folder + L"VarnelKey.dll").c_str());
        return built == nullptr ? nullptr
                                : reinterpret_cast<vk::EffectMainFn>(
                                      reinterpret_cast<void*>(GetProcAddress(built, vk::kEntryPointName)));
#else
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&BuiltEntry), &info);
        std::string folder = info.dli_fname != nullptr ? info.dli_fname : "";
        folder = folder.substr(0, folder.find_last_of('/') + 1);
        void* built = dlopen((folder + "libVarnelKey.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return built == nullptr ? nullptr : reinterpret_cast<vk::EffectMainFn>(dlsym(built, vk::kEntryPointName));
#endif
    }();
    return entry;
}

}  // namespace

extern "C" VK_EXPORT int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                                        vk::EffectWorld* output, void* extra) {
    const vk::EffectMainFn built = BuiltEntry();
    if (built == nullptr) return vk::kErrInternal;
    if (command == vk::kCmdRender) {
#if defined(BROKEN_MODULE_CRASHES)
#if defined(_WIN32)
        // A store to an address no process maps, as a stray pointer makes.
        volatile uintptr_t stray = 16;
        *reinterpret_cast<volatile int*>(stray) = 1;
#else
        // The signal a stray pointer brings, raised on this thread (a stray
        // store itself lands in a sanitizer's mappings under some builds).
        std::raise(SIGSEGV);
#endif
#else
        (void)built(command, in, out, params, output, extra);
        return vk::kErrOutOfMemory;
#endif
    }
    return built(command, in, out, params, output, extra);
}
