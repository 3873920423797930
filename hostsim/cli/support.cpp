// What several varnel-host commands share.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "hostsim/cli/commands.h"
#include "hostsim/cli/contact_sheet.h"
#include "hostsim/cli/output_file.h"
#include "hostsim/cli/pictures.h"
#include "hostsim/io/path.h"
#include "hostsim/loader/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#endif

namespace varnelhost {

// Turns what users type on the command line into values the host works with, and turns results
// back into files, exit codes and text. Several helpers catch a library error and throw a
// CommandFailure in its place, which carries the exit code and usually names the option at fault.
// The default module and the language catalogues are found from the folder of the running
// executable, not from the current directory, so a command behaves alike wherever it is started.
// That folder comes back without a trailing slash, and as "." when the system does not give the
// program's path. No state is shared between the functions.
std::string ProgramFolder() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(sizeof buffer / sizeof buffer[0]));
    std::wstring wide(buffer, n);
    const size_t slash = wide.find_last_of(L"\\/");
    wide = slash == std::wstring::npos ? L"." : wide.substr(0, slash);
    // The first call only measures and the second fills the string. Passing the length instead of
    // -1 keeps a terminating zero out of the count and so out of the result.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(wide.size()), out.data(), bytes, nullptr, nullptr);
    return out;
#else
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, size_t(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
#endif
}

std::string DefaultModulePath() { return ProgramFolder() + "/" + hostsim::kModuleFileName; }

// An empty path means the default module. Only a LoadError is translated to the module exit code;
// other exceptions pass through as they are.
std::unique_ptr<hostsim::LoadedModule> LoadModuleOrFail(const std::string& path) {
    try {
        return hostsim::LoadedModule::Load(path.empty() ? DefaultModulePath() : path);
    } catch (const hostsim::LoadError& e) {
        throw CommandFailure(e.what(), kExitModule);
    }
}

// An empty lang gives an empty path. "de" becomes lang/de.json beside the program, while "my/de"
// and "de.json" are taken as files and returned unchanged.
std::string CataloguePath(const std::string& lang) {
    if (lang.empty()) return {};
    // The size must exceed 5, so a bare ".json" still counts as a language name. The test also
    // keeps size() - 5 from wrapping round on short text.
    const bool isFile = lang.find('/') != std::string::npos || lang.find('\\') != std::string::npos ||
                        (lang.size() > 5 && lang.compare(lang.size() - 5, 5, ".json") == 0);
    return isFile ? lang : ProgramFolder() + "/lang/" + lang + ".json";
}

vk::Rational ParseRatio(const std::string& option, const std::string& text) {
    // Digits only on both sides, each part 1 to 2^32 - 1, alike on every
    // platform (sscanf's %lu would take "-1" for a large number).
    const CommandFailure bad(option + " " + text + ": expected N/D with positive whole numbers", kExitUsage);
    // Parses one side of the ratio. Requiring end == last rejects trailing characters: "1/2/3"
    // splits at the first slash, and its second part "2/3" stops at the next one. A value over 32
    // bits sets ec.
    const auto part = [&](const char* first, const char* last) {
        uint32_t value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (first == last || ec != std::errc() || end != last || value == 0) throw bad;
        return value;
    };
    const size_t slash = text.find('/');
    if (slash == std::string::npos) throw bad;
    return {part(text.data(), text.data() + slash), part(text.data() + slash + 1, text.data() + text.size())};
}

// Only the two dashes are added here, so the Error's own text has to begin with the option's name
// for the message to read properly.
hostsim::Method ParseMethodOption(const std::string& text) {
    try {
        return hostsim::ParseMethod(text);
    } catch (const hostsim::Error& e) {
        throw CommandFailure(std::string("--") + e.what(), kExitUsage);
    }
}

// The length is counted in bytes, so a character that takes two bytes in UTF-8 uses up two of the
// four.
uint32_t AppId(const std::string& text) {
    if (text.size() != 4) throw CommandFailure("--app " + text + ": expected four characters", kExitUsage);
    // The fifth byte stays zero, which leaves the code terminated after the four bytes are copied.
    char code[5] = {};
    std::memcpy(code, text.data(), 4);
    return vk::FourCc(code);
}

void CheckOutputName(const std::string& option, const std::string& path) { CheckWritable(option, path); }

// Puts the option in front of the message and keeps the exit code the decoder chose.
hostsim::Image ReadPicture(const std::string& option, const std::string& path, hostsim::PixelOrder order) {
    try {
        return DecodePictureFile(path, order);
    } catch (const CommandFailure& e) {
        throw CommandFailure(option + " " + e.what(), e.ExitCode());
    }
}

// The picture is encoded in full before anything is written, so a failed encoding leaves an
// existing file untouched. For "-" the bytes go to standard output, where keepExisting plays no
// part.
bool WritePicture(const std::string& option, const std::string& path, const hostsim::Image& picture,
                  bool keepExisting, unsigned threads) {
    const std::vector<uint8_t> bytes = EncodePicture(path, picture, threads);
    if (path == "-") {
        WriteStandardOutput(option, bytes);
        return true;
    }
    return WriteFileAtomically(option, path, bytes, keepExisting ? Existing::Keep : Existing::Replace);
}

// The session's matte path is changed only while the project text is made, then put back, so the
// caller finds the session as it was.
bool SaveProjectFile(hostsim::Session& session, const std::string& path, bool keepExisting) {
    namespace fs = std::filesystem;
    // Loading resolves a relative matte path against the project's folder, so
    // such a path is stored relative to that folder, naming the same file.
    const std::string stored = session.MattePath();
    const fs::path matte = hostsim::PathFromUtf8(stored);
    std::error_code ec;
    // With ec given, a failure here does not throw; it skips the rewriting below and the matte
    // path is stored as written.
    const fs::path folder = fs::absolute(hostsim::PathFromUtf8(path), ec).parent_path();
    std::string text;
    if (!stored.empty() && matte.is_relative() && !ec) {
        const fs::path absolute = fs::absolute(matte, ec).lexically_normal();
        // Kept as written when it names the same file from both folders.
        if (!ec && (folder / matte).lexically_normal() != absolute) {
            // Run from /work with project out/p.json and matte m.png, absolute is /work/m.png and
            // folder is /work/out, which gives ../m.png.
            const fs::path fromProject = absolute.lexically_relative(folder);
            // No relative path exists between, for example, two Windows drives. The result is then
            // empty and the absolute path is stored instead.
            const std::string rewritten =
                hostsim::Utf8FromPath(fromProject.empty() ? absolute : fs::path(fromProject.generic_u8string()));
            session.SetMattePath(rewritten);
            try {
                text = session.ProjectText();
            } catch (...) {
                session.SetMattePath(stored);
                throw;
            }
            session.SetMattePath(stored);
        }
    }
    try {
        // Text is still empty here when the path needed no rewriting.
        if (text.empty()) text = session.ProjectText();
    } catch (const hostsim::Error& e) {
        throw CommandFailure("--save-project " + std::string(e.what()), kExitModule);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return WriteFileAtomically("--save-project", path, {bytes, text.size()},
                               keepExisting ? Existing::Keep : Existing::Replace);
}

// There is no default label, so a compiler that checks switches over enums can point out a kind
// added later. Until it is listed, it ends as an internal error.
int ExitCodeOf(const hostsim::Error& error) {
    switch (error.Kind()) {
        case hostsim::ErrorKind::Usage:
            return kExitUsage;
        case hostsim::ErrorKind::Input:
        case hostsim::ErrorKind::Project:
            return kExitInput;
        case hostsim::ErrorKind::Output:
            return kExitOutput;
        case hostsim::ErrorKind::Load:
        case hostsim::ErrorKind::Module:
        case hostsim::ErrorKind::Balance:
            return kExitModule;
        case hostsim::ErrorKind::Internal:
            break;
    }
    return kExitInternal;
}

// The text begins with "error" whatever the result is, so it suits only frames that failed.
std::string DescribeResult(const hostsim::Frame& frame) {
    std::string text = "error " + std::to_string(frame.result);
    if (!frame.message.empty()) text += ": " + frame.message;
    return text;
}

hostsim::Image FrameSheet(const hostsim::Frame& frame) {
    // Three cells of the frame's size side by side, scaled down only as far
    // as the sheet must be to stay within what the host writes.
    constexpr uint32_t kGap = 8;
    const uint32_t w = frame.output.width, h = frame.output.height;
    // Three cells leave room for four gaps across, one row for two down. Were the limit 8032, a
    // frame 4000 wide would get 8000 / 12000, so cells of 2666, and 3 * 2666 + 32 = 8030 fits.
    const double fit = std::min({1.0, double(hostsim::kMaxImageSide - 4 * kGap) / (3.0 * w),
                                 double(hostsim::kMaxImageSide - 2 * kGap) / h});
    // Rounding down keeps the sheet within the limit; the lower bound of 1 keeps a very long, thin
    // frame from getting a cell without width or height.
    const uint32_t cw = std::max<uint32_t>(1, uint32_t(w * fit)), ch = std::max<uint32_t>(1, uint32_t(h * fit));
    ContactSheet::Look look;
    look.ground = 40;
    look.checker = 16;
    look.light = 120;
    look.dark = 200;
    ContactSheet sheet(1, 3, cw, ch, look);
    sheet.Put(0, 0, frame.layer, ContactSheet::Show::Colour);
    sheet.Put(0, 1, frame.output, ContactSheet::Show::Alpha);
    sheet.Put(0, 2, frame.output, ContactSheet::Show::OverChecker);
    return sheet.Picture();
}

}  // namespace varnelhost
