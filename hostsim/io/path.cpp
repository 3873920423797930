/*
 * Converts file names between UTF-8 text and the platform's path type, and turns system error
 * codes into one-line texts. A name coming in must pass a strict check before a path is built from
 * it; a path going out is converted without one. Error texts pass through one trimming step,
 * whichever system call supplied them. The functions share no state and can be called in any
 * order.
 */
#include "hostsim/io/path.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hostsim/core/error.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hostsim {
namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = uint8_t(text[i]);
        size_t extra = 0;
        uint32_t low = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, low = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, low = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, low = 0x10000;
        } else {
            return false;
        }
        // The whole sequence takes extra + 1 bytes, so a text cut off inside a character is
        // refused before text[i + k] could run past the end.
        if (text.size() - i <= extra) return false;
        // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t cp = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = uint8_t(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The lead byte alone cannot rule out long forms: E0 80 80 gets this far but yields 0,
        // below low = 0x800.
        if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Messages are one line: the system's texts may end in a line break.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    if (!IsUtf8(utf8)) throw Error(ErrorKind::Usage, std::string(utf8) + ": the name is not valid UTF-8");
    // With char8_t the path constructor takes the bytes as UTF-8; plain char would mean the narrow
    // encoding on Windows.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string ErrnoText(int code) {
    // strerror is not required to be thread-safe; strerror_r and strerror_s
    // differ between the C libraries, so take each in its own form.
    char buffer[256] = {};
#if defined(_WIN32)
    strerror_s(buffer, sizeof buffer, code);
    return OneLine(buffer);
#else
    const auto text = strerror_r(code, buffer, sizeof buffer);
    // GNU returns the text; XSI returns 0 and fills the buffer.
    if constexpr (std::is_pointer_v<std::decay_t<decltype(text)>>) {
        return OneLine(text != nullptr ? text : "unknown error");
    } else {
        return OneLine(text == 0 ? buffer : "unknown error");
    }
#endif
}

#if defined(_WIN32)
std::string WindowsErrorText(unsigned long code) {
    wchar_t* wide = nullptr;
    // The system allocates the buffer and stores its address in wide, hence the cast here and the
    // LocalFree below. Inserts stay unexpanded because no arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    std::string text;
    if (n != 0 && wide != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(n), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(size_t(bytes));
            WideCharToMultiByte(CP_UTF8, 0, wide, int(n), text.data(), bytes, nullptr, nullptr);
        }
    }
    if (wide != nullptr) LocalFree(wide);
    if (text.empty()) text = "system error " + std::to_string(code);
    return OneLine(text);
}
#endif

}  // namespace hostsim
