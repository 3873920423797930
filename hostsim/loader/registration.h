// The registration list a module carries: decoded and checked, with every
// count and length held against the bytes actually there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/loader/load_error.h"

namespace hostsim {

struct Registration {
    uint32_t kind = 0;            // four-character code, 'eFKT' for an effect
    std::string nameKey;          // "$$$/path=default text"
    std::string categoryKey;      // the same form
    std::string entryPoint;       // the exported function for x86-64 code ('8664')
    uint32_t version = 0;         // 'eVER'
    uint32_t globalFlags = 0;     // 'eGLO'
    std::string matchName;        // 'eMNA', not translated
    uint32_t epvr = 0;            // the fixed values, 'ePVR', 'eSVR', 'eINF', 'kvFL'
    uint32_t esvr = 0;
    uint16_t einf = 0;
    uint32_t kvfl = 0;
};

// The kind every effect module carries.
inline constexpr uint32_t kKindEffect = 0x6546'4B54;  // 'eFKT'

// Decodes a list. Throws LoadError (Truncated, PastEnd, BadList, WrongKind,
// MissingProperty) whose message names the fault but not the file.
Registration DecodeRegistration(std::span<const uint8_t> bytes);

// A localization key split at its first '=': the key and its default text.
struct LocalizedKey {
    std::string key;
    std::string defaultText;  // empty when the key carries none
    bool hasDefault = false;
};
LocalizedKey SplitLocalizedKey(std::string_view text);

// "eFKT" for 'eFKT'; characters outside printable ASCII as \xNN.
std::string FourCcText(uint32_t code);

// A text from a module file made safe for one line of output: bytes outside
// printable ASCII (and the backslash) as \xNN.
std::string PrintableText(std::string_view text);

}  // namespace hostsim
