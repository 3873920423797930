// UTF-8 <-> UTF-16 conversion shared (as source) by the host libraries. Not
// part of any library's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostlibs_detail {

constexpr char32_t kReplacement = 0xFFFD;

template <typename Str16>
void AppendUtf16(Str16& out, char32_t cp) {
    using Unit = typename Str16::value_type;
    if (cp < 0x10000) {
        out.push_back(Unit(cp));
    } else {
        cp -= 0x10000;
        out.push_back(Unit(0xD800 + (cp >> 10)));
        out.push_back(Unit(0xDC00 + (cp & 0x3FF)));
    }
}

inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Decodes UTF-8. Each ill-formed sequence (a stray continuation byte, a lead
// byte without its continuations, an overlong form, a surrogate, a value above
// U+10FFFF) becomes one U+FFFD per maximal invalid subpart, as Unicode advises;
// the byte that broke a sequence starts the next one.
template <typename Str16>
Str16 Utf8ToUtf16(std::string_view in) {
    Str16 out;
    out.reserve(in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const unsigned b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(typename Str16::value_type(b));
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        ++i;
        bool bad = false;
        for (int k = 0; k < need; ++k) {
            if (i >= n) {
                bad = true;
                break;
            }
            const unsigned c = static_cast<unsigned char>(in[i]);
            if (c < lo || c > hi) {
                bad = true;
                break;
            }
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (c & 0x3F);
            ++i;
        }
        AppendUtf16(out, bad ? kReplacement : cp);
    }
    return out;
}

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
template <typename Str16>
std::string Utf16ToUtf8(const Str16& in) {
    std::string out;
    out.reserve(in.size());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t u = char32_t(uint16_t(in[i]));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t v = char32_t(uint16_t(in[i + 1]));
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

}  // namespace hostlibs_detail
