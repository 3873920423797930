// Windows resources, for a DLL: the registration list as the system's
// resource loader finds it (language neutral, the same bytes as the
// portable reader finds), the version information and the manifest asking
// to run at the caller's execution level.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/loader/module_file.h"
#include "hostsim/loader/wide_path.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hostsim::validate {
namespace {

// Judges a PE module's resources in stages: the registration list, the version information and the
// manifest. The portable reader first finds the list in the raw file bytes; on Windows the same
// file is then opened through the system loader, and both results have to match. The later stages
// each fetch a copy of their resource and inspect it in memory. Failures go to the context under
// the stage's name, while an unreadable file, a missing list or a failed open ends the run early.
constexpr uint32_t kListId = 16000;

#if defined(_WIN32)

// Copies the bytes out because the locked pointer belongs to the loaded image and dies with it. A
// failed find, load or lock comes back as nullopt, which the caller reports as a missing resource.
std::optional<std::vector<uint8_t>> Resource(HMODULE image, LPCWSTR type, WORD id) {
    HRSRC found = FindResourceExW(image, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    if (found == nullptr) return std::nullopt;
    HGLOBAL loaded = LoadResource(image, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(image, found));
}

// Searches at even offsets, since a wchar_t is two bytes here. L"FileVersion" is 11 characters, so
// 22 bytes are compared; the terminator is left out, and a block shorter than the text gives
// false.
bool HoldsWide(const std::vector<uint8_t>& bytes, const wchar_t* text) {
    const size_t n = std::wcslen(text) * 2;
    for (size_t i = 0; i + n <= bytes.size(); i += 2)
        if (std::memcmp(&bytes[i], text, n) == 0) return true;
    return false;
}

// VS_VERSIONINFO: its key, then the fixed information (signature 0xFEEF04BD), then the string tables.
std::string VersionProblems(const std::vector<uint8_t>& v) {
    // The header's three 16-bit words take 6 bytes and the key with its terminator 32, padded from
    // 38 to 40; the fixed part adds 52. With at least 92 bytes present, the fixed offsets read
    // below are in range.
    if (v.size() < 40 + 52) return "the version information is too short";
    if (std::memcmp(&v[6], L"VS_VERSION_INFO", 30) != 0) return "the version information has no VS_VERSION_INFO key";
    uint16_t valueLength = 0;
    std::memcpy(&valueLength, &v[2], 2);
    if (valueLength != 52) return "the version information's fixed part is " + std::to_string(valueLength) + " bytes";
    uint32_t signature = 0, fileType = 0;
    std::memcpy(&signature, &v[40], 4);
    // The file type is the tenth 32-bit field of the fixed part, hence 9 * 4 = 36 bytes in.
    std::memcpy(&fileType, &v[40 + 36], 4);
    if (signature != 0xFEEF04BDu) return "the version information's fixed part has a wrong signature";
    if (fileType != VFT_DLL) return "the version information does not say the file is a DLL";
    if (!HoldsWide(v, L"StringFileInfo") || !HoldsWide(v, L"FileVersion"))
        return "the version information holds no FileVersion text";
    return {};
}

#endif

void RunWindowsResources(Context& context) {
    context.Step("list", "the registration list resource");
    std::vector<uint8_t> file;
    // A span owns nothing, so the file buffer is declared beside it, outside the try block, to
    // last until the comparison.
    std::optional<std::span<const uint8_t>> portable;
    try {
        file = ReadWholeFile(context.ModulePath());
        portable = FindPeResource(file, u"PIPL", kListId);
    } catch (const Error& e) {
        context.Fail("list", e.what());
        return;
    }
    context.AddRuns();
    if (!portable) {
        context.Fail("list", "no language-neutral resource PIPL 16000");
        return;
    }
#if defined(_WIN32)
    // Mapped as data: no entry point runs and no imports are resolved, so the module's own code
    // stays out of this check.
    HMODULE image = LoadLibraryExW(WidePath(context.ModulePath()).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) {
        context.Fail("list", "the system does not open the file's resources (error " + std::to_string(GetLastError()) + ")");
        return;
    }
    const auto list = Resource(image, L"PIPL", WORD(kListId));
    if (!list) {
        context.Fail("list", "the system finds no language-neutral resource PIPL 16000");
    } else if (!std::equal(list->begin(), list->end(), portable->begin(), portable->end())) {
        context.Fail("list", "the system's resource PIPL 16000 differs from the one in the file's resource tree");
    }
    context.Step("version", "the version information");
    if (const auto version = Resource(image, MAKEINTRESOURCEW(16), 1); !version) {
        context.Fail("version", "no language-neutral version information (resource 16, id 1)");
    } else if (const std::string p = VersionProblems(*version); !p.empty()) {
        context.Fail("version", p);
    }
    context.AddRuns();
    context.Step("manifest", "the manifest");
    if (const auto manifest = Resource(image, MAKEINTRESOURCEW(24), 2); !manifest) {
        context.Fail("manifest", "no language-neutral manifest with a DLL's id (resource 24, id 2)");
    } else {
        const std::string text(manifest->begin(), manifest->end());
        const size_t element = text.find("requestedExecutionLevel");
        // If no closing bracket follows the name, end is npos and substr clamps the huge count to
        // the rest of the text.
        const size_t end = element == std::string::npos ? element : text.find('>', element);
        const std::string tag = element == std::string::npos ? std::string() : text.substr(element, end - element);
        if (text.find("<assembly") == std::string::npos) {
            context.Fail("manifest", "the manifest holds no assembly element");
        } else if (tag.empty()) {
            // XML allows either quote character around the value, so both spellings are tried.
            context.Fail("manifest", "the manifest requests no execution level");
        } else if (tag.find("level=\"asInvoker\"") == std::string::npos && tag.find("level='asInvoker'") == std::string::npos) {
            context.Fail("manifest", "the manifest does not ask to run as the caller (asInvoker): " + tag);
        }
    }
    context.AddRuns();
    FreeLibrary(image);
#else
    context.Note("the version information and the manifest are checked by the Windows build of varnel-host");
#endif
}

const Registrar kWindowsResources{{
    .name = "windows-resources",
    .order = 80,
    .level = 1,
    .summary = "a DLL's resources: the registration list as the system finds it, the version information, an "
               "asInvoker manifest",
    .applies = [](const ModuleFacts& facts) { return facts.isPe; },
    .run = &RunWindowsResources,
}};

}  // namespace
}  // namespace hostsim::validate
