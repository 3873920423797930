// What several varnel-host commands share.
#include <string>
#include <utility>

#include "hostsim/cli/commands.h"
#include "hostsim/core/instance.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/params/params_area.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#endif

namespace varnelhost {

std::string ProgramFolder() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(sizeof buffer / sizeof buffer[0]));
    std::wstring wide(buffer, n);
    const size_t slash = wide.find_last_of(L"\\/");
    wide = slash == std::wstring::npos ? L"." : wide.substr(0, slash);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(wide.size()), out.data(), bytes, nullptr, nullptr);
    return out;
#else
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, size_t(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
#endif
}

std::string DefaultModulePath() {
#if defined(_WIN32)
    return ProgramFolder() + "\\VarnelKey.dll";
#else
    return ProgramFolder() + "/libVarnelKey.so";
#endif
}

std::unique_ptr<hostsim::LoadedModule> LoadModuleOrFail(const std::string& path) {
    try {
        return hostsim::LoadedModule::Load(path.empty() ? DefaultModulePath() : path);
    } catch (const hostsim::LoadError& e) {
        throw CommandFailure(e.what());
    }
}

std::string Describe(hostsim::Instance& instance, int32_t err) {
    std::string text = "error " + std::to_string(err);
    const std::string message = instance.Message();
    if (!message.empty()) text += ": " + message;
    return text;
}

std::string SetUpEffect(hostsim::Instance& instance) {
    if (const int32_t err = instance.Call(vk::kCmdGlobalSetup); err != vk::kErrNone) {
        return "global setup failed: " + Describe(instance, err);
    }
    if (const int32_t err = instance.Call(vk::kCmdParamsSetup); err != vk::kErrNone) {
        return "parameter setup failed: " + Describe(instance, err);
    }
    return {};
}

void TearDownEffect(hostsim::Instance& instance, std::string failure) {
    // Whatever happened, everything goes back before the balance is read.
    instance.params().ReleaseParams();
    (void)instance.Call(vk::kCmdGlobalSetdown);
    const std::string leftovers = instance.balance().Leftovers();
    if (!failure.empty()) {
        if (!leftovers.empty()) failure += " (left over: " + leftovers + ")";
        throw CommandFailure(failure);
    }
    if (!leftovers.empty()) throw CommandFailure("the module left things behind: " + leftovers);
}

std::string CataloguePath(const std::string& lang) {
    if (lang.empty()) return {};
    const bool isFile = lang.find('/') != std::string::npos || lang.find('\\') != std::string::npos ||
                        (lang.size() > 5 && lang.compare(lang.size() - 5, 5, ".json") == 0);
    return isFile ? lang : ProgramFolder() + "/lang/" + lang + ".json";
}

std::vector<uint8_t> BgraToRgba(std::vector<uint8_t> pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

}  // namespace varnelhost
