/*
 * Turns an effect instance's parameter values into JSON text and back, either in memory or through
 * a file. Saving asks the module for the path's flat size, has it flatten the value into a buffer
 * of that size, and stores the bytes as base64 beside the match name and the two integer settings.
 * Loading first checks the text against the instance and has the module rebuild the path, then
 * hands the results to the parameters at the very end. Faults in the text and refusals by the
 * module end in Fail, and errors from the file functions are rethrown as the same exception type.
 */
#include "hostsim/projects/project.h"

#include <climits>

#include "hostsim/core/instance.h"
#include "hostsim/io/files.h"
#include "hostsim/services/arbitrary_data.h"
#include "hostsim/services/parameters.h"
#include "nlohmann/json.hpp"

namespace hostsim {
namespace {

constexpr char kFormat[] = "varnel-host project";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

[[noreturn]] void Fail(const std::string& name, const std::string& fault) { throw ProjectError(name + ": " + fault); }

const nlohmann::json& Field(const nlohmann::json& object, const char* key, const std::string& name,
                            const std::string& where = "") {
    auto it = object.find(key);
    if (it == object.end()) Fail(name, "missing field \"" + where + key + "\"");
    return *it;
}

int32_t IntField(const nlohmann::json& object, const char* key, const std::string& name) {
    const nlohmann::json& value = Field(object, key, name);
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (!value.is_number_integer()) Fail(name, std::string("the field \"") + key + "\" is not a whole number");
    // A number above what a signed 64-bit value holds must not wrap to a negative one.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT32_MAX))
        Fail(name, std::string("the field \"") + key + "\" is out of range");
    // Large positive numbers were refused above, so this cast is exact. The lower limit still
    // needs the next test: -3000000000 gets this far and fails there.
    const int64_t number = value.get<int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) Fail(name, std::string("the field \"") + key + "\" is out of range");
    return int32_t(number);
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The step through uint8_t keeps a byte such as 0xFF from being sign-extended where char
        // is signed. The three bytes of "Man" give 0x4D616E, which splits into the digits 19, 22,
        // 5 and 46, or "TWFu".
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint32_t(uint8_t(bytes[i + 2]));
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One or two bytes are left over, placed at the top of the 24 bits with zeros below. "M"
    // becomes 0x4D0000 and "TQ=="; "Ma" becomes 0x4D6100 and "TWE=".
    if (rest != 0) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool DecodeBase64(const std::string& text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int d[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + size_t(k)];
            // Padding counts only as the third or fourth character of the last group; anywhere
            // else '=' falls through to DigitOf, which gives -1 for it.
            if (c == '=' && last && k >= 2) {
                d[k] = 0;
                ++padding;
                continue;
            }
            if (padding != 0) return false;  // a digit after '='
            d[k] = DigitOf(c);
            if (d[k] < 0) return false;
        }
        const uint32_t v = uint32_t(d[0]) << 18 | uint32_t(d[1]) << 12 | uint32_t(d[2]) << 6 | uint32_t(d[3]);
        // Bits below the last byte must be zero, so every text has one form.
        if (padding == 2 && (v & 0xFFFF) != 0) return false;
        // "TWF=" combines to 0x4D6140, whose low byte 0x40 would be lost in the output, so it is
        // refused; "TWE=" gives 0x4D6100 and passes.
        if (padding == 1 && (v & 0xFF) != 0) return false;
        out += char(v >> 16);
        if (padding < 2) out += char((v >> 8) & 0xFF);
        if (padding < 1) out += char(v & 0xFF);
    }
    // The caller's string is assigned only here, so a false return leaves it as it was.
    bytes = std::move(out);
    return true;
}

std::string ProjectText(Instance& instance, const std::string& name) {
    Parameters& params = instance.params();
    ArbitraryData& arb = instance.arb();
    uint32_t size = 0;
    if (const int32_t err = arb.ArbFlatSize(&size); err != vk::kErrNone)
        Fail(name, "the effect refused to give the path's flat size (error " + std::to_string(err) + ")");
    // Tested before the buffer is made, so a wild size from the module cannot cause a huge
    // allocation. The limit is 1048576 bytes, itself still allowed.
    if (size == 0 || size > (1u << 20)) Fail(name, "the effect gave an unusable flat size " + std::to_string(size));
    std::string flat(size, '\0');
    const int32_t pathIndex = params.IndexOf(vk::kParamTypeArbitrary);
    if (pathIndex < 0) Fail(name, "the effect has no path parameter");
    const void* value = params.Value(pathIndex).u.arb.value;
    if (const int32_t err = arb.ArbFlatten(value, size, flat.data()); err != vk::kErrNone)
        Fail(name, "the effect refused to flatten the path (error " + std::to_string(err) + ")");

    nlohmann::json json;
    json["format"] = kFormat;
    json["effect"] = instance.MatchName();
    json["method"] = params.Method();
    json["reverse"] = params.Reverse();
    json["mattePath"] = {{"flatSize", size}, {"base64", EncodeBase64(flat)}};
    try {
        return json.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        // Only a text that is not UTF-8 can make the dump refuse: the match
        // name, which comes from the module file.
        Fail(name, "the effect's match name is not UTF-8 text, so no project can hold it");
    }
}

void ApplyProjectText(Instance& instance, const std::string& text, const std::string& name) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // A syntax fault, or a number beyond what a double holds (out_of_range).
        Fail(name, "not a JSON file");
    }
    // find on a JSON array or number just returns end, so without this test the fault would be
    // reported as a missing "format" field.
    if (!json.is_object()) Fail(name, "not a project (the JSON is not an object)");
    const nlohmann::json& format = Field(json, "format", name);
    // is_string comes first because get<std::string> throws the library's own exception on another
    // type, which would leave here as something other than a ProjectError.
    if (!format.is_string() || format.get<std::string>() != kFormat) Fail(name, "not a varnel-host project");
    const nlohmann::json& effect = Field(json, "effect", name);
    if (!effect.is_string()) Fail(name, "the field \"effect\" is not a text");
    if (effect.get<std::string>() != instance.MatchName())
        Fail(name, "made for another effect, \"" + effect.get<std::string>() + "\"");
    const int32_t method = IntField(json, "method", name);
    const int32_t reverse = IntField(json, "reverse", name);
    Parameters& params = instance.params();
    ArbitraryData& arb = instance.arb();
    const HeldParam* popup = params.HeldAt(params.IndexOf(vk::kParamTypePopup));
    const int32_t choices = popup != nullptr ? popup->Definition().u.popup.numChoices : 0;
    // The upper bound is included: with numChoices 3 the values 0 to 3 pass. Without a popup
    // choices is 0, and only method 0 passes.
    if (method < 0 || method > choices)
        Fail(name, "method " + std::to_string(method) + " is not one of the popup's choices");

    const nlohmann::json& matte = Field(json, "mattePath", name);
    if (!matte.is_object()) Fail(name, "the field \"mattePath\" is not an object");
    const nlohmann::json& flatSize = Field(matte, "flatSize", name, "mattePath.");
    const nlohmann::json& base64 = Field(matte, "base64", name, "mattePath.");
    if (!flatSize.is_number_unsigned()) Fail(name, "the field \"mattePath.flatSize\" is not a size");
    if (!base64.is_string()) Fail(name, "the field \"mattePath.base64\" is not a text");
    std::string flat;
    if (!DecodeBase64(base64.get<std::string>(), flat)) Fail(name, "bad base64 in \"mattePath.base64\"");
    if (flatSize.get<uint64_t>() != flat.size())
        Fail(name, "\"mattePath.flatSize\" says " + std::to_string(flatSize.get<uint64_t>()) + " bytes, the data holds " +
                       std::to_string(flat.size()));
    uint32_t expected = 0;
    if (const int32_t err = arb.ArbFlatSize(&expected); err != vk::kErrNone)
        Fail(name, "the effect refused to give the path's flat size (error " + std::to_string(err) + ")");
    // Equality with a 32-bit size also makes the cast to uint32_t in the ArbUnflatten call below
    // exact.
    if (flat.size() != expected)
        Fail(name, "the path's flat value is " + std::to_string(flat.size()) + " bytes, the effect's is " +
                       std::to_string(expected));

    void* rebuilt = nullptr;
    const int32_t err = arb.ArbUnflatten(uint32_t(flat.size()), flat.data(), &rebuilt);
    // Success without a value counts as a failure too, so AdoptMatteValue below gets a non-null
    // pointer.
    if (err != vk::kErrNone || rebuilt == nullptr) {
        if (rebuilt != nullptr) arb.ArbDispose(rebuilt);
        Fail(name, "the effect could not rebuild the path (error " + std::to_string(err) + ")");
    }
    // Everything checked and rebuilt: only now do the values change.
    params.AdoptMatteValue(rebuilt);
    params.SetMethod(method);
    params.SetReverse(reverse);
}

void SaveProject(Instance& instance, const std::string& path) {
    // Built before the file is touched, so a module that refuses leaves an existing project as it
    // is.
    const std::string text = ProjectText(instance, path);
    // Written whole beside the target and renamed over it: a failed write
    // never leaves a damaged project in its place.
    try {
        WriteFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (const Error& e) {
        throw ProjectError(e.what());
    }
}

void LoadProject(Instance& instance, const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadDataFile(path, kMaxProjectBytes);
    } catch (const Error& e) {
        throw ProjectError(e.what());
    }
    // Copied by range, not as a C string, so a NUL byte in the file reaches the parser instead of
    // cutting the text short.
    ApplyProjectText(instance, std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace hostsim
