/*
 * Turns the raw bytes of a module's registration list into a Registration, refusing malformed
 * input with a LoadError. DecodeRegistration walks the properties in order, holding each offset
 * and length against the bytes left, and passes the known ones to Store, which reads the data by
 * the shape the layout table gives and fills the matching field. Missing properties, the module
 * kind and the entry point are checked only after the walk, so a structural fault is reported
 * ahead of those. The remaining functions turn codes and texts into printable or split form.
 */
#include "hostsim/loader/registration.h"

#include <array>
#include <cstdio>

#include "module/host/registration_layout.h"

namespace hostsim {
namespace {

namespace layout = vk::registration;
using layout::ValueKind;

static_assert(kKindEffect == layout::kKindEffect);

// Little-endian whatever the host's byte order: bytes 34 12 give 0x1234. There is no bounds check,
// so the caller must know that b[at + 1] exists.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
// Each byte is widened before its shift; otherwise a top byte of 0x80 or more would land in the
// sign bit of an int.
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

[[noreturn]] void Fail(LoadFault fault, const std::string& message) { throw LoadError(fault, message); }

std::string Quoted(uint32_t key) { return "'" + FourCcText(key) + "'"; }

// The value of one property, its data already known to lie inside the list.
void Store(Registration& out, uint32_t key, ValueKind shape, std::span<const uint8_t> data) {
    const std::string what = "property " + Quoted(key);
    uint32_t number = 0;
    std::string text;
    switch (shape) {
        case ValueKind::FourCc:
        case ValueKind::Int32:
        case ValueKind::Int16: {
            const size_t expected = layout::NumberLength(shape);
            // The length must match exactly, which also keeps the Get16 or Get32 read below inside
            // the data.
            if (data.size() != expected)
                Fail(LoadFault::BadList,
                     what + " has length " + std::to_string(data.size()) + ", not " + std::to_string(expected));
            number = shape == ValueKind::Int16 ? Get16(data, 0) : Get32(data, 0);
            break;
        }
        case ValueKind::CountedText: {
            // This must come before data[0] is read as the count.
            if (data.empty()) Fail(LoadFault::BadList, what + " has no room for its text length");
            const size_t count = data[0];
            // The count byte itself takes room: a count of 5 needs 6 bytes, so 5 bytes of data
            // fail. Bytes left over after the text are accepted.
            if (1 + count > data.size())
                Fail(LoadFault::PastEnd, what + ": text of " + std::to_string(count) + " characters runs past its " +
                                             std::to_string(data.size()) + " bytes");
            text.assign(reinterpret_cast<const char*>(data.data() + 1), count);
            break;
        }
        case ValueKind::TerminatedText: {
            size_t n = 0;
            while (n < data.size() && data[n] != 0) ++n;
            // The terminator has to lie within this property's own data; a zero byte in the next
            // property does not count. Bytes after the terminator are ignored.
            if (n == data.size()) Fail(LoadFault::PastEnd, what + ": text runs past its " + std::to_string(data.size()) + " bytes without a terminator");
            text.assign(reinterpret_cast<const char*>(data.data()), n);
            break;
        }
    }
    // The shape has set either number or text, and the other is still zero or empty. A key's field
    // here must therefore agree with the shape the table gives that key.
    switch (key) {
        case layout::kKeyKind: out.kind = number; break;
        case layout::kKeyName: out.nameKey = text; break;
        case layout::kKeyCategory: out.categoryKey = text; break;
        case layout::kKeyEntryPointX64: out.entryPoint = text; break;
        case layout::kKeyEpvr: out.epvr = number; break;
        case layout::kKeyEsvr: out.esvr = number; break;
        case layout::kKeyVersion: out.version = number; break;
        case layout::kKeyEinf: out.einf = uint16_t(number); break;
        case layout::kKeyGlobalFlags: out.globalFlags = number; break;
        case layout::kKeyMatchName: out.matchName = text; break;
        case layout::kKeyKvfl: out.kvfl = number; break;
        // A known key without a field has still had its shape checked; its value is dropped.
        default: break;
    }
}

}  // namespace

std::string FourCcText(uint32_t code) {
    std::string out;
    // The highest byte comes out first, so 0x65464B54 reads "eFKT".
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
        // Going through uint8_t matters where char is signed: byte 0xE9 would otherwise become a
        // huge unsigned value and print more than two digits.
        const unsigned c = uint8_t(ch);
        // The backslash is escaped too, as \x5C, so a literal "\x41" in the text cannot be
        // mistaken for an escaped byte.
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
    // hasDefault tells "key" from "key=", which both give an empty default. Only the first '='
    // splits: "a=b=c" gives "a" and "b=c".
    if (eq == std::string_view::npos) return {std::string(text), {}, false};
    return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)), true};
}

Registration DecodeRegistration(std::span<const uint8_t> bytes) {
    const size_t size = bytes.size();
    if (size < layout::kHeaderSize)
        Fail(LoadFault::Truncated, "registration list truncated: " + std::to_string(size) +
                                       " bytes, its header alone takes " + std::to_string(layout::kHeaderSize));
    if (const uint16_t version = Get16(bytes, layout::kHeaderVersionAt); version != layout::kListVersion)
        Fail(LoadFault::BadList, "registration list of version " + std::to_string(version) + ", not " +
                                     std::to_string(layout::kListVersion));
    const uint32_t count = Get32(bytes, layout::kHeaderCountAt);

    Registration out;
    // Runs parallel to kPropertyShapes: seen[k] belongs to the shape at index k.
    std::array<bool, layout::kPropertyShapes.size()> seen{};
    size_t at = layout::kHeaderSize;
    // The count comes from the file and has no limit of its own. Each pass uses up at least one
    // property head, so an inflated count ends in PastEnd once the bytes run out.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "property " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (at >= size)
            Fail(LoadFault::PastEnd, "registration list of " + std::to_string(size) + " bytes ends before " + which);
        // at is below size here, so the subtraction cannot wrap; passing this check also means
        // data, computed below, is at most size.
        if (size - at < layout::kPropertyHeadSize)
            Fail(LoadFault::Truncated, "registration list truncated inside the head of " + which);
        const uint32_t vendor = Get32(bytes, at + offsetof(layout::PropertyHead, vendor));
        const uint32_t key = Get32(bytes, at + offsetof(layout::PropertyHead, key));
        const uint64_t length = Get32(bytes, at + offsetof(layout::PropertyHead, length));
        const size_t data = at + layout::kPropertyHeadSize;
        // Comparing with the room left, instead of adding length to data, avoids overflow for
        // lengths near 2^32.
        if (length > size - data)
            Fail(LoadFault::PastEnd, which + " (" + Quoted(key) + "): data of " + std::to_string(length) +
                                         " bytes runs past the end of the list");
        // Properties of other vendors, and keys this host does not know, are passed over.
        if (vendor == layout::kVendor) {
            for (size_t k = 0; k < layout::kPropertyShapes.size(); ++k) {
                if (layout::kPropertyShapes[k].key != key) continue;
                if (seen[k]) Fail(LoadFault::BadList, "property " + Quoted(key) + " appears twice");
                seen[k] = true;
                Store(out, key, layout::kPropertyShapes[k].kind, bytes.subspan(data, size_t(length)));
            }
        }
        // The next property starts at the next multiple of four; padding past
        // the very end is not required of the last one.
        const uint64_t next = data + layout::PaddedLength(length);
        // If 5 bytes of data end the list, next lies 3 bytes beyond it. Clamping to size keeps
        // size - at from wrapping, and a further property is then reported as missing bytes.
        at = next > size ? size : size_t(next);
    }
    // Every property in the table is mandatory; the first one absent in table order is the one
    // named.
    for (size_t k = 0; k < layout::kPropertyShapes.size(); ++k)
        if (!seen[k])
            Fail(LoadFault::MissingProperty,
                 "registration list has no " + Quoted(layout::kPropertyShapes[k].key) + " property");
    if (out.kind != layout::kKindEffect)
        Fail(LoadFault::WrongKind, "module kind " + Quoted(out.kind) + " is not an effect ('eFKT')");
    // A property that is present but holds an empty text passes the seen check, so it is caught
    // here.
    if (out.entryPoint.empty()) Fail(LoadFault::BadList, "registration list names no entry point");
    return out;
}

}  // namespace hostsim
