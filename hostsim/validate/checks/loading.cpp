// Loading: the registration list read from the file before any code, every
// byte of it walked here on its own terms (header, each property's vendor,
// key, id, length, data and padding, the fixed values), then the code loaded
// and the entry point the list names resolved, and the version and global
// flags the list carries compared with what global set-up reports.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/loader/module_file.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/services/parameters.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "module/host/codes.h"

namespace hostsim::validate {
namespace {

// The raw registration list is checked first, then the code it belongs to. WalkList steps through
// the bytes in the order of kProperties, reports each departure and returns the version, flags and
// entry name it met. RunLoading then loads the module, sends global set-up to a bare instance and
// compares the reported version and flags with those values. An unreadable list ends the check at
// once, while faults inside a readable list are reported and the later steps still run.
enum class Shape { FourCc, Int32, Int16, CountedText, TerminatedText };

// The value is a signed 64-bit number so that -1 cannot collide with a 32-bit one read from the
// list. Text shapes leave the number at 0, so their rows need -1.
struct Expected {
    const char key[5];
    Shape shape;
    // Fixed values; -1 where the module chooses.
    int64_t value;
};

// The order of the rows is the order required in the list, and their number, 11, is the count its
// header must hold.
constexpr Expected kProperties[] = {
    {"kind", Shape::FourCc, int64_t(vk::FourCc("eFKT"))},
    {"name", Shape::CountedText, -1},
    {"catg", Shape::CountedText, -1},
    {"8664", Shape::TerminatedText, -1},
    {"ePVR", Shape::Int32, 2},
    {"eSVR", Shape::Int32, 13},
    {"eVER", Shape::Int32, -1},
    {"eINF", Shape::Int16, 0},
    {"eGLO", Shape::Int32, -1},
    {"eMNA", Shape::CountedText, -1},
    {"kvFL", Shape::Int32, 8},
};

// Little-endian, put together byte by byte, so the offset needs no alignment: 01 02 00 00 gives
// 513. The caller makes sure that four bytes are there.
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// 5 becomes 8, while 0 and 8 stay as they are.
size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

// True for an empty span, so data that needs no padding passes.
bool AllZero(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

// The cast to unsigned lets bytes from 0x80 up pass, where a signed char would be negative and
// fall below 0x20. Empty text is refused.
bool Printable(const std::string& text) {
    for (const char c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return false;
    return !text.empty();
}

// "$$$/" path "=" default text, the path's last segment an id.
bool LocalizationKey(const std::string& text) {
    if (text.rfind("$$$/", 0) != 0) return false;
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq + 1 == text.size()) return false;
    // Searches backwards from the equals sign, so slashes in the default text do not count.
    // "$$$/a/b=Text" has its slash at 5 and the sign at 7 and passes; "$$$/=x" has no id between
    // them and fails.
    const size_t slash = text.rfind('/', eq);
    return slash != std::string::npos && slash >= 3 && slash + 1 < eq;
}

// The zeros and the empty name remain for whatever the walk did not reach.
struct ListValues {
    uint32_t version = 0, globalFlags = 0;
    std::string entry;
};

// Walks the list; every fault found is reported, the values kept for later.
ListValues WalkList(Context& context, std::span<const uint8_t> list) {
    ListValues values;
    auto fail = [&](const std::string& message) { context.Fail("list", message); };
    if (list.size() < 10) {
        fail("the registration list is " + std::to_string(list.size()) + " bytes, shorter than its 10-byte header");
        return values;
    }
    if (list[0] != 1 || list[1] != 0) fail("the list's header starts with " + std::to_string(list[0] | list[1] << 8) + ", not 1");
    if (Get32(list, 2) != 0) fail("the list's header holds " + std::to_string(Get32(list, 2)) + " at offset 2, not 0");
    // A wrong count is reported but does not steer the walk, which follows the table.
    const uint32_t count = Get32(list, 6);
    if (count != std::size(kProperties))
        fail("the list counts " + std::to_string(count) + " properties, not " + std::to_string(std::size(kProperties)));
    // Offset of the current property. The first starts at 10, its data at 26, and with 4 bytes of
    // data the second starts at 30.
    size_t at = 10;
    for (const Expected& e : kProperties) {
        const std::string what = "property '" + std::string(e.key) + "' (at offset " + std::to_string(at) + ")";
        // Vendor, key, id and length take four bytes each, and all 16 must be present before any
        // is read.
        if (list.size() < at + 16) {
            fail("the list ends before " + what);
            return values;
        }
        if (Get32(list, at) != vk::FourCc("ZNKT")) fail(what + ": the vendor is not 'ZNKT'");
        const uint32_t key = Get32(list, at + 4);
        // Stops here, since every later row would be compared with the wrong property.
        if (key != vk::FourCc(e.key)) {
            fail("the list has another property where " + what + " belongs, in the documented order");
            return values;
        }
        if (Get32(list, at + 8) != 0) fail(what + ": its id is not 0");
        const size_t length = Get32(list, at + 12);
        const size_t data = at + 16;
        // Subtracting cannot wrap, because the test above proved that the 16 header bytes fit;
        // adding the length to the offset could, where size_t is 32 bits.
        if (length > list.size() - data) {
            fail(what + ": its " + std::to_string(length) + " bytes run past the end of the list");
            return values;
        }
        const std::span<const uint8_t> bytes = list.subspan(data, length);
        // Clamped to the end of the list, so the last property may lack its padding.
        const size_t next = std::min(list.size(), data + RoundUp4(length));
        if (!AllZero(list.subspan(data + length, next - data - length))) fail(what + ": the padding after it is not zero");
        std::string text;
        uint32_t number = 0;
        switch (e.shape) {
            case Shape::FourCc:
            case Shape::Int32:
                if (length != 4) fail(what + ": length " + std::to_string(length) + ", not 4");
                if (length >= 4) number = Get32(bytes, 0);
                break;
            // Stricter than the padding test above, which accepts a list that ends right after the
            // value; here the two zero bytes must exist.
            case Shape::Int16:
                if (length != 2) fail(what + ": length " + std::to_string(length) + ", not 2");
                if (length >= 2) number = uint32_t(bytes[0] | bytes[1] << 8);
                // Two zero bytes the length does not count.
                if (list.size() < data + 4 || !AllZero(list.subspan(data + 2, 2)))
                    fail(what + ": not followed by two zero bytes");
                break;
            case Shape::CountedText: {
                if (length == 0) {
                    fail(what + ": no room for its text's length");
                    break;
                }
                const size_t n = bytes[0];
                // The length covers the count byte, the text and its zero fill: 3 characters need
                // 4 bytes, 4 characters need 8.
                if (length != RoundUp4(1 + n))
                    fail(what + ": length " + std::to_string(length) + " for a text of " + std::to_string(n) +
                         " characters, not " + std::to_string(RoundUp4(1 + n)));
                // The length test has already reported this case; leaving now keeps the copy
                // inside the data.
                if (1 + n > length) break;
                text.assign(reinterpret_cast<const char*>(bytes.data() + 1), n);
                if (!AllZero(bytes.subspan(1 + n))) fail(what + ": the bytes after its text are not zero");
                break;
            }
            case Shape::TerminatedText: {
                size_t n = 0;
                while (n < length && bytes[n] != 0) ++n;
                // The search stops at the property's end, so text without a NUL never reads into
                // the next one. The text stays empty.
                if (n == length) {
                    fail(what + ": its text has no terminator");
                    break;
                }
                text.assign(reinterpret_cast<const char*>(bytes.data()), n);
                if (length != RoundUp4(n + 1))
                    fail(what + ": length " + std::to_string(length) + " for a text of " + std::to_string(n) +
                         " characters and its NUL, not " + std::to_string(RoundUp4(n + 1)));
                if (!AllZero(bytes.subspan(n))) fail(what + ": the bytes after its terminator are not zero");
                break;
            }
        }
        // A value too short to read is still 0 here, so it can be reported a second time for a
        // nonzero fixed value.
        if (e.value >= 0 && number != uint64_t(e.value))
            fail(what + ": holds " + std::to_string(number) + ", not " + std::to_string(e.value));
        const std::string key4(e.key);
        if ((key4 == "name" || key4 == "catg") && !LocalizationKey(text))
            fail(what + ": \"" + text + "\" is not a localization key of the form $$$/path/id=default");
        if (key4 == "8664") {
            if (!Printable(text)) fail(what + ": names no entry point");
            values.entry = text;
        }
        if (key4 == "eMNA" && !Printable(text)) fail(what + ": the match name is empty or not printable");
        if (key4 == "eVER") values.version = number;
        if (key4 == "eGLO") values.globalFlags = number;
        // This can pass the end when the last padding is absent; the size tests that follow allow
        // for it.
        at = data + RoundUp4(length);
    }
    // Nothing follows the last property's data (its padding, if any, aside).
    if (at < list.size()) fail("the list holds " + std::to_string(list.size() - at) + " bytes after its last property");
    return values;
}

void RunLoading(Context& context) {
    // The list, from the file alone: no code is loaded for it.
    context.Step("list", "reading the registration list from the file");
    std::vector<uint8_t> list;
    try {
        list = ReadRegistrationBytes(context.ModulePath());
    } catch (const Error& e) {
        context.Fail("list", std::string("the registration list cannot be read: ") + e.what());
        return;
    }
    const ListValues values = WalkList(context, list);
    context.AddRuns();

    context.Step("code", "loading the code and resolving the entry point");
    // The list has been read and walked by now, so its faults are reported even if loading the
    // code crashes the child.
    LoadedModule& module = context.Module();
    if (module.Entry() == nullptr) context.Fail("code", "the entry point '" + values.entry + "' did not resolve");
    context.AddRuns();

    // The list and global set-up change together.
    context.Step("setup-agrees", "global set-up reports the list's version and flags");
    // A bare Instance rather than a Session, so that set-up is sent from here and its answer and
    // output can be read directly.
    Instance instance(module.Entry(), module.Registration().matchName);
    context.Watch(&instance.journal());
    const int32_t result = instance.Call(vk::kCmdGlobalSetup);
    if (result != vk::kErrNone) {
        context.Fail("setup-agrees", "global set-up answered " + std::to_string(result));
    } else {
        if (instance.Out().version != values.version)
            context.Fail("setup-agrees", "global set-up reports version " + std::to_string(instance.Out().version) +
                                             ", the list " + std::to_string(values.version));
        // Tested both ways: every flag of the list must be reported, and nothing beyond them but
        // the show-message flag. If the list holds 6, a report of 2 fails the first test and one
        // of 7 the second, unless the extra bit is that flag.
        if ((instance.Out().outFlags & values.globalFlags) != values.globalFlags ||
            (instance.Out().outFlags & ~(values.globalFlags | vk::kOutFlagShowMessage)) != 0)
            context.Fail("setup-agrees", "global set-up reports the flags " + std::to_string(instance.Out().outFlags) +
                                             ", the list " + std::to_string(values.globalFlags));
    }
    (void)instance.Call(vk::kCmdGlobalSetdown);
    context.Watch(nullptr);
    // Released after set-down and before the balance is read, so that only what outlives both
    // counts as left behind.
    instance.params().ReleaseParams();
    if (const std::string left = instance.balance().Leftovers(); !left.empty())
        context.Fail("setup-agrees", "left behind after set-down: " + left);
    context.AddRuns();
}

// Order 10 places it ahead of lifecycle, at 20, in the reports. With no applies function it runs
// for every kind of module.
const Registrar kLoading{{
    .name = "loading",
    .order = 10,
    .level = 1,
    .summary = "the registration list read before the code, every property and byte of it; the entry point it "
               "names resolved; its version and flags equal to what global set-up reports",
    .run = &RunLoading,
}};

}  // namespace
}  // namespace hostsim::validate
