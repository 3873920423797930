#include "hostsim/loader/registration.h"

#include <array>
#include <cstdio>

namespace hostsim {
namespace {

constexpr uint32_t Code(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

constexpr size_t kHeaderSize = 10;
constexpr size_t kHeadSize = 16;
constexpr uint16_t kListVersion = 1;
constexpr uint32_t kVendor = Code("ZNKT");

enum class Shape { FourCc, Int32, Int16, CountedText, TerminatedText };

struct Known {
    uint32_t key;
    Shape shape;
};

// Every property the host needs, once each.
constexpr std::array<Known, 11> kKnown{{
    {Code("kind"), Shape::FourCc},
    {Code("name"), Shape::CountedText},
    {Code("catg"), Shape::CountedText},
    {Code("8664"), Shape::TerminatedText},
    {Code("ePVR"), Shape::Int32},
    {Code("eSVR"), Shape::Int32},
    {Code("eVER"), Shape::Int32},
    {Code("eINF"), Shape::Int16},
    {Code("eGLO"), Shape::Int32},
    {Code("eMNA"), Shape::CountedText},
    {Code("kvFL"), Shape::Int32},
}};

uint16_t Get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

[[noreturn]] void Fail(LoadFault fault, const std::string& message) { throw LoadError(fault, message); }

std::string Quoted(uint32_t key) { return "'" + FourCcText(key) + "'"; }

// The value of one property, its data already known to lie inside the list.
void Store(Registration& out, uint32_t key, Shape shape, std::span<const uint8_t> data) {
    const std::string what = "property " + Quoted(key);
    uint32_t number = 0;
    std::string text;
    switch (shape) {
        case Shape::FourCc:
        case Shape::Int32:
            if (data.size() != 4) Fail(LoadFault::BadList, what + " has length " + std::to_string(data.size()) + ", not 4");
            number = Get32(data, 0);
            break;
        case Shape::Int16:
            if (data.size() != 2) Fail(LoadFault::BadList, what + " has length " + std::to_string(data.size()) + ", not 2");
            number = Get16(data, 0);
            break;
        case Shape::CountedText: {
            if (data.empty()) Fail(LoadFault::BadList, what + " has no room for its text length");
            const size_t count = data[0];
            if (1 + count > data.size())
                Fail(LoadFault::PastEnd, what + ": text of " + std::to_string(count) + " characters runs past its " +
                                             std::to_string(data.size()) + " bytes");
            text.assign(reinterpret_cast<const char*>(data.data() + 1), count);
            break;
        }
        case Shape::TerminatedText: {
            size_t n = 0;
            while (n < data.size() && data[n] != 0) ++n;
            if (n == data.size()) Fail(LoadFault::PastEnd, what + ": text runs past its " + std::to_string(data.size()) + " bytes without a terminator");
            text.assign(reinterpret_cast<const char*>(data.data()), n);
            break;
        }
    }
    switch (key) {
        case Code("kind"): out.kind = number; break;
        case Code("name"): out.nameKey = text; break;
        case Code("catg"): out.categoryKey = text; break;
        case Code("8664"): out.entryPoint = text; break;
        case Code("ePVR"): out.epvr = number; break;
        case Code("eSVR"): out.esvr = number; break;
        case Code("eVER"): out.version = number; break;
        case Code("eINF"): out.einf = uint16_t(number); break;
        case Code("eGLO"): out.globalFlags = number; break;
        case Code("eMNA"): out.matchName = text; break;
        case Code("kvFL"): out.kvfl = number; break;
        default: break;
    }
}

}  // namespace

std::string FourCcText(uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (code >> shift) & 0xFF;
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string PrintableText(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const unsigned c = uint8_t(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

LocalizedKey SplitLocalizedKey(std::string_view text) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return {std::string(text), {}, false};
    return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)), true};
}

Registration DecodeRegistration(std::span<const uint8_t> bytes) {
    const size_t size = bytes.size();
    if (size < kHeaderSize)
        Fail(LoadFault::Truncated, "registration list truncated: " + std::to_string(size) +
                                       " bytes, its header alone takes 10");
    if (const uint16_t version = Get16(bytes, 0); version != kListVersion)
        Fail(LoadFault::BadList, "registration list of version " + std::to_string(version) + ", not 1");
    const uint32_t count = Get32(bytes, 6);

    Registration out;
    std::array<bool, kKnown.size()> seen{};
    size_t at = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "property " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (at >= size)
            Fail(LoadFault::PastEnd, "registration list of " + std::to_string(size) + " bytes ends before " + which);
        if (size - at < kHeadSize) Fail(LoadFault::Truncated, "registration list truncated inside the head of " + which);
        const uint32_t vendor = Get32(bytes, at);
        const uint32_t key = Get32(bytes, at + 4);
        const uint64_t length = Get32(bytes, at + 12);
        const size_t data = at + kHeadSize;
        if (length > size - data)
            Fail(LoadFault::PastEnd, which + " (" + Quoted(key) + "): data of " + std::to_string(length) +
                                         " bytes runs past the end of the list");
        // Properties of other vendors, and keys this host does not know, are passed over.
        if (vendor == kVendor) {
            for (size_t k = 0; k < kKnown.size(); ++k) {
                if (kKnown[k].key != key) continue;
                if (seen[k]) Fail(LoadFault::BadList, "property " + Quoted(key) + " appears twice");
                seen[k] = true;
                Store(out, key, kKnown[k].shape, bytes.subspan(data, size_t(length)));
            }
        }
        // The next property starts at the next multiple of four; padding past
        // the very end is not required of the last one.
        const uint64_t next = data + ((length + 3) & ~uint64_t{3});
        at = next > size ? size : size_t(next);
    }
    for (size_t k = 0; k < kKnown.size(); ++k)
        if (!seen[k]) Fail(LoadFault::MissingProperty, "registration list has no " + Quoted(kKnown[k].key) + " property");
    if (out.kind != kKindEffect)
        Fail(LoadFault::WrongKind, "module kind " + Quoted(out.kind) + " is not an effect ('eFKT')");
    if (out.entryPoint.empty()) Fail(LoadFault::BadList, "registration list names no entry point");
    return out;
}

}  // namespace hostsim
