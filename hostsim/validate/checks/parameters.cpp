// Parameters: the definitions the module adds, byte by byte, and their
// defaults; their names following a translation; every data request of the
// path parameter with odd operands (foreign refcons, sizes off by one, odd
// selectors, null values), flat buffers at the very end of guarded pages;
// projects saved and loaded giving byte-identical flat values.
#include <climits>
#include <cstring>
#include <span>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/io/files.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/guarded.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/session_support.h"

namespace hostsim::validate {
namespace {

// Three checks run one after another, on sessions of their own: the first compares the held
// definitions with expected bytes and texts, the second sends a table of requests to the path
// parameter, the third carries values through project text into a second session. Findings are
// gathered as sentences in a problems list and joined into one failure, so several deviations of a
// step show up together. A session goes back through GiveBack with the same list, before that list
// is reported. The text blocks compared throughout are 260 bytes long: a path, its terminator and
// whatever lies behind it.
struct Span {
    size_t offset, size;
};

// The bytes of a definition the documents give a value to; every other byte is 0.
std::vector<Span> NamedBytes(int32_t type) {
    // The common part runs without a gap from 0x00 to 0x33, with the 32-byte name at 0x10 to 0x2F.
    // Bytes 0x34 to 0x37 are in no span, so they must be 0 for the three types.
    std::vector<Span> spans{{0x00, 4}, {0x04, 4}, {0x08, 2}, {0x0A, 2}, {0x0C, 4}, {0x10, 32}, {0x30, 4}};
    switch (type) {
        // The two bytes at 0x38 are followed by a gap up to 0x40, so 0x3A to 0x3F count as padding
        // that must be 0.
        case vk::kParamTypeArbitrary: spans.insert(spans.end(), {{0x38, 2}, {0x40, 8}, {0x48, 8}, {0x50, 8}}); break;
        // These spans close up from 0x38 to 0x47; from 0x48 on a popup definition must be 0.
        case vk::kParamTypePopup: spans.insert(spans.end(), {{0x38, 4}, {0x3C, 2}, {0x3E, 2}, {0x40, 8}}); break;
        // One byte at 0x3C leaves 0x3D to 0x3F as padding to be held at 0 before the 8 bytes at
        // 0x40.
        case vk::kParamTypeCheckbox: spans.insert(spans.end(), {{0x38, 4}, {0x3C, 1}, {0x40, 8}}); break;
        default: break;
    }
    return spans;
}

// The bounded length keeps the read inside the field when a name fills its 32 bytes without a
// terminator; the string is then 32 characters long.
std::string NameOf(const vk::ParamDef& def) { return std::string(def.name, strnlen(def.name, sizeof def.name)); }

// Empty pieces are kept, so the number of pieces is the number of bars plus one: "A|B" gives two,
// "A|" gives two with an empty second, and an empty text gives one.
std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(text.substr(start, bar - start));
    // The piece after the last bar. After a trailing bar start equals the text's length, which
    // substr accepts and answers with an empty string.
    out.push_back(text.substr(start));
    return out;
}

// What each definition must hold. served: the texts the host served for the
// string table's rows 1 to 3 (translated when a catalogue is loaded).
std::vector<std::string> CheckDefinitions(Instance& instance, const std::string served[3]) {
    // Problems are returned rather than reported here, so that the caller can mark those of the
    // translated run.
    std::vector<std::string> problems;
    const std::vector<HeldParam>& held = instance.params().Held();
    // The order matters as well as the types: position i must hold types[i] and carry the id i +
    // 1.
    const int32_t types[3] = {vk::kParamTypeArbitrary, vk::kParamTypePopup, vk::kParamTypeCheckbox};
    // The loop below indexes three entries, so any other count ends the check here.
    if (held.size() != 3) {
        problems.push_back("the module added " + std::to_string(held.size()) + " parameters, not 3");
        return problems;
    }
    // The module's own count must be one above the number of parameters held: 4 for 3.
    if (instance.Out().numParams != 4) problems.push_back("numParams is " + std::to_string(instance.Out().numParams));
    for (size_t i = 0; i < 3; ++i) {
        const HeldParam& p = held[i];
        const vk::ParamDef& def = p.Definition();
        const std::string what = "parameter " + std::to_string(i + 1) + " (" + NameOf(def) + ")";
        if (p.paramType != types[i]) {
            problems.push_back(what + " has type " + std::to_string(p.paramType));
            // The byte map and the union member read below both follow from the type; with a wrong
            // type they would only produce misleading follow-up messages.
            continue;
        }
        if (def.id != int32_t(i + 1)) problems.push_back(what + " has id " + std::to_string(def.id));
        // Every byte the documents do not name is 0, and so is the name field after its text.
        std::vector<bool> named(sizeof(vk::ParamDef), false);
        // Turns spans into one flag per byte: {0x08, 2} sets named[8] and named[9].
        for (const Span& s : NamedBytes(p.paramType))
            for (size_t b = s.offset; b < s.offset + s.size; ++b) named[b] = true;
        const size_t nameLength = strnlen(def.name, sizeof def.name);
        if (nameLength == sizeof def.name) problems.push_back(what + ": the name has no terminator within 32 bytes");
        // Takes the rest of the name field out of the map again. A name of 5 characters leaves
        // bytes 0x15 to 0x2F to be 0; a name of 32 leaves none, as the loop starts at its end.
        for (size_t b = 0x10 + nameLength; b < 0x30; ++b) named[b] = false;
        for (size_t b = 0; b < named.size(); ++b) {
            // Reads the raw bytes, since padding between fields cannot be reached through the
            // typed definition.
            if (!named[b] && p.definition[b] != 0) {
                problems.push_back(what + ": byte " + std::to_string(b) + " is " + std::to_string(p.definition[b]) +
                                   ", not 0");
                // One message for the first stray byte is enough; a block of garbage would
                // otherwise give dozens.
                break;
            }
        }
        // The sweep above passes over named bytes, so a field that has a value of its own needs
        // its own test even when that value is 0.
        if (def.uiWidth != 0 || def.uiHeight != 0 || def.flags != 0)
            problems.push_back(what + ": uiWidth, uiHeight and flags are not 0");
        switch (p.paramType) {
            case vk::kParamTypeArbitrary: {
                if (def.uiFlags != vk::kPathParamUiFlags) problems.push_back(what + ": uiFlags " + std::to_string(def.uiFlags));
                if (def.u.arb.arbId != 1) problems.push_back(what + ": arbId " + std::to_string(def.u.arb.arbId));
                // The definition itself carries no value; the default is looked for in the held
                // parameter's defaultValue below.
                if (def.u.arb.value != nullptr) problems.push_back(what + ": the definition's value is not null");
                if (def.u.arb.refcon != vk::kPathParamRefcon) problems.push_back(what + ": refcon " + std::to_string(def.u.arb.refcon));
                // The default is read as a block that starts with the path's text, so an empty
                // path shows as a first byte of 0. What lies behind that byte is not judged.
                const auto* block = static_cast<const char*>(p.defaultValue);
                if (block == nullptr) {
                    problems.push_back(what + ": no default value");
                } else if (block[0] != '\0') {
                    problems.push_back(what + ": the default path is not empty");
                }
                // No served text is passed in for this name, so here it need only be present.
                // Definitions compares it between the untranslated and the translated run.
                if (nameLength == 0) problems.push_back(what + ": no name");
                break;
            }
            case vk::kParamTypePopup: {
                if (def.uiFlags != 0) problems.push_back(what + ": uiFlags " + std::to_string(def.uiFlags));
                // served[0] is the popup's name, served[1] its choices joined by bars, and
                // served[2] the checkbox's name.
                if (NameOf(def) != served[0]) problems.push_back(what + ": named \"" + NameOf(def) + "\", not \"" + served[0] + "\"");
                if (p.choiceNames != served[1])
                    problems.push_back(what + ": the choices are \"" + p.choiceNames + "\", not \"" + served[1] + "\"");
                // The count is derived from the text and then compared with the definition:
                // "Matte-Alpha|Matte-Luma" gives 2. Testing for 2 as well catches a count and a
                // text that agree on another number.
                const size_t choices = SplitBars(p.choiceNames).size();
                if (def.u.popup.numChoices != int16_t(choices) || choices != 2)
                    problems.push_back(what + ": " + std::to_string(def.u.popup.numChoices) + " choices for \"" +
                                       p.choiceNames + "\"");
                if (def.u.popup.value != 0 || def.u.popup.defaultValue != 0)
                    problems.push_back(what + ": value and default are not 0");
                break;
            }
            case vk::kParamTypeCheckbox:
                if (def.uiFlags != 0) problems.push_back(what + ": uiFlags " + std::to_string(def.uiFlags));
                if (NameOf(def) != served[2]) problems.push_back(what + ": named \"" + NameOf(def) + "\", not \"" + served[2] + "\"");
                // An empty label must still be a real pointer to an empty text, hence one test for
                // the pointer and one for the text held.
                if (def.u.checkbox.label == nullptr) problems.push_back(what + ": the label is a null pointer");
                if (!p.label.empty()) problems.push_back(what + ": the label is not empty");
                if (def.u.checkbox.value != 0 || def.u.checkbox.defaultValue != 0)
                    problems.push_back(what + ": value and default are not 0");
                break;
        }
    }
    return problems;
}

// Runs the same comparison twice. The untranslated session supplies the row ids and the path's
// name that the translated run depends on, so the order cannot be swapped.
void Definitions(Context& context) {
    const std::string id = "definitions";
    if (!context.Wants(id)) return;
    context.Step(id, "the parameters as added, untranslated and translated");
    std::vector<std::string> problems;
    // Declared outside the first session's block, because this copy and the row ids are needed
    // after that session is gone.
    std::string pathName;
    std::vector<std::string> rowIds;
    {
        std::unique_ptr<Session> session = FreshSession(context);
        Instance& instance = session->instance();
        const auto& rows = instance.strings().TableRows();
        // Rows 1 to 3 are read, so four must exist; row 0 is not compared.
        if (rows.size() < 4) {
            problems.push_back("the string table has " + std::to_string(rows.size()) + " text rows, not 4");
        } else {
            const std::string served[3] = {rows[1].defaultText, rows[2].defaultText, rows[3].defaultText};
            for (std::string& p : CheckDefinitions(instance, served)) problems.push_back(std::move(p));
            for (const StringRow& row : rows) rowIds.push_back(row.id);
        }
        // An empty list has already been reported by the count test, and indexing it here would be
        // out of bounds.
        if (!instance.params().Held().empty()) pathName = instance.params().Held()[0].name;
        GiveBack(*session, problems);
        context.AddRuns();
    }
    // Without the ids there is nothing to key a catalogue by, so the translated run is left out;
    // the shortage of rows is already among the problems.
    if (rowIds.size() >= 4) {
        // A catalogue translating the three rows: the popup and checkbox follow it, the path's name does not.
        const std::string served[3] = {"Mischen nach", "Matte-Alpha|Matte-Luma", "Umkehren"};
        const std::string catalogue = context.WorkDir() + "/catalogue.json";
        // Built by hand as one object of id and text pairs. The three texts go in unescaped, which
        // works because they hold no quotes or backslashes; keep that in mind when changing them.
        const std::string json = "{\"" + rowIds[1] + "\": \"" + served[0] + "\", \"" + rowIds[2] + "\": \"" + served[1] +
                                 "\", \"" + rowIds[3] + "\": \"" + served[2] + "\"}";
        // The catalogue has to be on disk before the next line makes the session that is given its
        // path. The span covers the text without a terminator.
        WriteFileAtomically(catalogue, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
        std::unique_ptr<Session> session = FreshSession(context, vk::kAppIdHlDn, catalogue);
        // The prefix tells these findings from the same ones in the untranslated run, since both
        // end up in one failure.
        for (std::string& p : CheckDefinitions(session->instance(), served)) problems.push_back("translated: " + p);
        if (!session->instance().params().Held().empty() && session->instance().params().Held()[0].name != pathName)
            problems.push_back("translated: the path parameter's name changed with the translation");
        GiveBack(*session, problems);
        DialogHost::ResetHostLibraries();
        context.AddRuns();
    }
    if (!problems.empty()) context.Fail(id, Joined(problems));
}

// --- data requests ---------------------------------------------------------------------

enum class Op { Unused, Block, Null, Place, Buffer, SizeOut, Size, FlatBytes };

// One row of the table: what to send and everything that must be seen afterwards. Operands are
// symbols rather than addresses, because the block and buffers they stand for are made anew when
// the row runs.
struct Request {
    const char* what;
    int32_t selector;
    uint64_t refcon;  // 0: the path parameter's own
    // Resolved by the operand lambda in DataRequests. Null, Unused and Size all become a null
    // pointer there; Size then travels as an integer instead.
    Op first, second, third;
    // Also decides how large the guarded buffers are, through its lower 32 bits.
    uint64_t size;    // Op::Size
    int32_t result;
    bool makes;       // a new value is stored through the place
    bool writesFlat;  // the buffer receives the block's 260 bytes
    bool writesSize;  // the u32 receives 260
    bool sourceGone;  // the block was released
};

// Kept 64 bits wide so that kFlat << 32 in the table moves the value into the upper half instead
// of overflowing.
constexpr uint64_t kFlat = vk::kPathBlockSize;
constexpr uint64_t kHighOnly = (uint64_t{1} << 32) | vk::kPathParamRefcon;  // differs only above 32 bits

// The expected answers follow a pattern. A foreign refcon gets 512 from new and dispose; copy
// answers 0 but makes nothing; flat size, flatten and unflatten work regardless of it. Sizes count
// by their lower half: (3 << 32) | 260 works as 260, while 260 << 32 is taken as 0. Wrong sizes
// and unknown selectors answer 0 and must leave no trace.
constexpr Request kRequests[] = {
    {"new", vk::kArbNew, 0, Op::Place, Op::Unused, Op::Unused, 0, 0, true, false, false, false},
    {"new, foreign refcon", vk::kArbNew, 2, Op::Place, Op::Unused, Op::Unused, 0, 512, false, false, false, false},
    {"new, refcon differing above 32 bits", vk::kArbNew, kHighOnly, Op::Place, Op::Unused, Op::Unused, 0, 512, false,
     false, false, false},
    {"dispose", vk::kArbDispose, 0, Op::Block, Op::Unused, Op::Unused, 0, 0, false, false, false, true},
    {"dispose of null", vk::kArbDispose, 0, Op::Null, Op::Unused, Op::Unused, 0, 0, false, false, false, false},
    {"dispose, foreign refcon", vk::kArbDispose, kHighOnly, Op::Block, Op::Unused, Op::Unused, 0, 512, false, false,
     false, false},
    {"copy", vk::kArbCopy, 0, Op::Block, Op::Place, Op::Unused, 0, 0, true, false, false, false},
    {"copy of null", vk::kArbCopy, 0, Op::Null, Op::Place, Op::Unused, 0, 0, true, false, false, false},
    {"copy, foreign refcon", vk::kArbCopy, 2, Op::Block, Op::Place, Op::Unused, 0, 0, false, false, false, false},
    {"flat size", vk::kArbFlatSize, 0, Op::Unused, Op::SizeOut, Op::Unused, 0, 0, false, false, true, false},
    {"flat size, foreign refcon", vk::kArbFlatSize, kHighOnly, Op::Unused, Op::SizeOut, Op::Unused, 0, 0, false,
     false, true, false},
    {"flatten", vk::kArbFlatten, 0, Op::Block, Op::Size, Op::Buffer, kFlat, 0, false, true, false, false},
    {"flatten, foreign refcon", vk::kArbFlatten, 9, Op::Block, Op::Size, Op::Buffer, kFlat, 0, false, true, false,
     false},
    {"flatten, size's upper half set", vk::kArbFlatten, 0, Op::Block, Op::Size, Op::Buffer, (uint64_t{3} << 32) | kFlat,
     0, false, true, false, false},
    {"flatten, 260 only in the upper half", vk::kArbFlatten, 0, Op::Block, Op::Size, Op::Buffer, kFlat << 32, 0, false,
     false, false, false},
    {"flatten into 259 bytes", vk::kArbFlatten, 0, Op::Block, Op::Size, Op::Buffer, 259, 0, false, false, false, false},
    {"flatten into 261 bytes", vk::kArbFlatten, 0, Op::Block, Op::Size, Op::Buffer, 261, 0, false, false, false, false},
    {"flatten into 0 bytes", vk::kArbFlatten, 0, Op::Block, Op::Size, Op::Buffer, 0, 0, false, false, false, false},
    {"unflatten", vk::kArbUnflatten, 0, Op::Size, Op::FlatBytes, Op::Place, kFlat, 0, true, false, false, false},
    {"unflatten, foreign refcon", vk::kArbUnflatten, 2, Op::Size, Op::FlatBytes, Op::Place, kFlat, 0, true, false,
     false, false},
    {"unflatten, size's upper half set", vk::kArbUnflatten, 0, Op::Size, Op::FlatBytes, Op::Place,
     (uint64_t{5} << 32) | kFlat, 0, true, false, false, false},
    {"unflatten, 260 only in the upper half", vk::kArbUnflatten, 0, Op::Size, Op::FlatBytes, Op::Place, kFlat << 32, 0,
     false, false, false, false},
    {"unflatten 259 bytes", vk::kArbUnflatten, 0, Op::Size, Op::FlatBytes, Op::Place, 259, 0, false, false, false,
     false},
    {"unflatten 261 bytes", vk::kArbUnflatten, 0, Op::Size, Op::FlatBytes, Op::Place, 261, 0, false, false, false,
     false},
    {"selector 6", 6, 0, Op::Place, Op::Place, Op::Place, 0, 0, false, false, false, false},
    {"selector -1", -1, 0, Op::Place, Op::Place, Op::Place, 0, 0, false, false, false, false},
    {"selector 1000", 1000, 0, Op::Place, Op::Place, Op::Place, 0, 0, false, false, false, false},
    {"selector INT_MIN", INT_MIN, 0, Op::Place, Op::Place, Op::Place, 0, 0, false, false, false, false},
};

// A start value that is neither null nor a pointer the module would hand out, so "not written",
// "null written" and "value written" can be told apart. It is compared here, not dereferenced.
void* const kSentinel = reinterpret_cast<void*>(uintptr_t{0x5E17});

// All rows share one session, but a row makes its own block and buffers and gives them back, so
// rows can be selected singly through Wants.
void DataRequests(Context& context) {
    std::unique_ptr<Session> session = FreshSession(context);
    Instance& instance = session->instance();
    context.Watch(&instance.journal());
    const HeldParam* path = instance.params().HeldAt(instance.params().IndexOf(vk::kParamTypeArbitrary));
    if (path == nullptr) {
        context.Fail("data-requests", "the module added no arbitrary-data parameter");
        return;
    }
    // Taken from the held definition, so rows with refcon 0 use what the module itself registered.
    const uint64_t ownRefcon = path->Definition().u.arb.refcon;
    // The two flags say whether the first or second operand goes out as the integer in bitsA or
    // bitsB instead of as a pointer.
    auto request = [&](int32_t selector, uint64_t refcon, void* a, void* b, void* c, uint64_t bitsA, uint64_t bitsB,
                       bool aIsBits, bool bIsBits) {
        return SendArbRequest(instance, selector, refcon, a, b, c, bitsA, bitsB, aIsBits, bIsBits);
    };
    // A value of the module's own, holding a path and a pattern after its terminator.
    auto makeBlock = [&](const std::string& text) -> void* {
        // Starting from null lets the test below catch a request that answers 0 without storing
        // anything.
        void* made = nullptr;
        if (request(vk::kArbNew, ownRefcon, &made, nullptr, nullptr, 0, 0, false, false) != 0 || made == nullptr)
            return nullptr;
        auto* bytes = static_cast<uint8_t*>(made);
        // The letters behind the terminator show whether a whole block was carried over or just
        // its text. With "/m/a.png" bytes 0 to 7 hold the path, byte 8 is 0, byte 9 is 'J' and
        // byte 259 is 'Z'.
        for (size_t i = 0; i < kFlat; ++i) bytes[i] = uint8_t('A' + i % 26);
        // Copies the terminator too, so the text may be at most 259 bytes long.
        std::memcpy(bytes, text.c_str(), text.size() + 1);
        return made;
    };
    auto dispose = [&](void* block) { (void)request(vk::kArbDispose, ownRefcon, block, nullptr, nullptr, 0, 0, false, false); };

    for (const Request& r : kRequests) {
        const std::string id = std::string("request ") + r.what;
        if (!context.Wants(id)) continue;
        context.Step(id, r.what);
        std::vector<std::string> problems;
        // A new block for the row, so that a row which releases or changes its block cannot
        // disturb the next one.
        void* block = makeBlock("/m/a.png");
        if (block == nullptr) {
            context.Fail(id, "a new value could not be made");
            continue;
        }
        // This snapshot serves three purposes: input for unflatten, the expected bytes of results,
        // and proof that the source block was left alone.
        std::vector<uint8_t> blockBefore(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + kFlat);
        // The flat buffer ends at a guard page whatever its size says; so do the
        // flat bytes handed to unflatten and the u32 of the flat size.
        const size_t bufferSize = r.size != 0 && uint32_t(r.size) != 0 ? uint32_t(r.size) : 1;
        // The buffer is as long as the lower half of the size says, so for 259 a write of 260
        // bytes runs into the guard page. A lower half of 0, as in 260 << 32, still gets one byte
        // so that a buffer exists.
        GuardedBuffer buffer(bufferSize, "the flat buffer");
        std::memset(buffer.data(), 0xEE, buffer.size());
        GuardedBuffer flatBytes(std::max<size_t>(1, uint32_t(r.size)), "the flat bytes");
        // The shorter length bounds the copy on both sides: 259 bytes for a size of 259, and 260
        // for a size of 261, whose last byte is not filled from the value.
        std::memcpy(flatBytes.data(), blockBefore.data(), std::min(flatBytes.size(), blockBefore.size()));
        // After this a write by the module into its own input faults instead of passing unnoticed.
        // The bytes must therefore be in place first.
        flatBytes.MakeReadOnly();
        GuardedBuffer sizeOut(4, "the flat size's u32");
        // Any value other than 260 would do; finding 7 again means the module did not write the
        // size.
        const uint32_t sizeSentinel = 7;
        std::memcpy(sizeOut.data(), &sizeSentinel, 4);
        void* place = kSentinel;
        // Place gives the address of the local pointer, so the module can store through it and the
        // code below sees what it stored.
        auto operand = [&](Op op) -> void* {
            switch (op) {
                case Op::Block: return block;
                case Op::Place: return &place;
                case Op::Buffer: return buffer.data();
                case Op::SizeOut: return sizeOut.data();
                case Op::FlatBytes: return flatBytes.data();
                default: return nullptr;
            }
        };
        const uint64_t refcon = r.refcon == 0 ? ownRefcon : r.refcon;
        // The size is handed over for both operands and the flags choose: flatten takes it second,
        // unflatten first.
        const int32_t result = request(r.selector, refcon, operand(r.first), operand(r.second), operand(r.third), r.size,
                                       r.size, r.first == Op::Size, r.second == Op::Size);
        context.AddRuns();
        if (result != r.result) problems.push_back("answered " + CodeName(result) + ", not " + CodeName(r.result));
        if (r.makes) {
            if (place == kSentinel || place == nullptr) {
                problems.push_back("made no value");
            } else {
                const auto* made = static_cast<const uint8_t*>(place);
                // Copying null must still produce a value. There is no source to compare it with,
                // so it is tested for a terminator within its length.
                const bool fromNull = r.selector == vk::kArbCopy && r.first == Op::Null;
                if (r.selector == vk::kArbNew && made[0] != 0) problems.push_back("the new value is not the empty path");
                if (fromNull && strnlen(reinterpret_cast<const char*>(made), kFlat) == kFlat)
                    problems.push_back("the copy of null has no terminator within its 260 bytes");
                // Compares the full 260 bytes, so a copy that stops at the path's terminator is
                // reported for the missing letters behind it.
                if (r.selector == vk::kArbCopy && !fromNull && std::memcmp(made, blockBefore.data(), kFlat) != 0)
                    problems.push_back("the copy differs from its source");
                // The rebuilt value holds the flat bytes; a module may end it with a terminator.
                if (r.selector == vk::kArbUnflatten &&
                    (std::memcmp(made, blockBefore.data(), kFlat - 1) != 0 ||
                     (made[kFlat - 1] != blockBefore[kFlat - 1] && made[kFlat - 1] != 0)))
                    problems.push_back("the rebuilt value differs from the flat bytes");
                // The value just made is a second block beside the row's own and has to be given
                // back separately.
                dispose(place);
            }
        } else if (place != kSentinel) {
            // Null counts here as well: where nothing is to be made, the place must still hold the
            // sentinel.
            problems.push_back("stored a pointer where it must store none");
        }
        if (r.writesFlat) {
            // Rows that expect flat bytes have 260 in the lower half of their size, so the buffer
            // is long enough for this comparison.
            if (std::memcmp(buffer.data(), blockBefore.data(), kFlat) != 0) problems.push_back("the flat bytes differ from the value");
        } else {
            for (size_t i = 0; i < buffer.size(); ++i) {
                if (buffer.data()[i] != 0xEE) {
                    problems.push_back("wrote into the flat buffer");
                    break;
                }
            }
        }
        uint32_t sizeValue = 0;
        std::memcpy(&sizeValue, sizeOut.data(), 4);
        // Checked on every row, so a request with another purpose that writes a size is noticed
        // too.
        if (sizeValue != (r.writesSize ? kFlat : sizeSentinel))
            problems.push_back("the flat size's u32 holds " + std::to_string(sizeValue));
        // The guard page catches writes past the end; the slack in front of the data has to be
        // inspected to find writes before the start.
        if (!buffer.SlackIntact() || !sizeOut.SlackIntact()) problems.push_back("wrote before the start of a buffer");
        // After a successful dispose the block may be neither read nor released again. Where
        // dispose got null or a foreign refcon it must still be there unchanged, and is released
        // now.
        if (!r.sourceGone) {
            if (std::memcmp(block, blockBefore.data(), kFlat) != 0) problems.push_back("changed the value it was given");
            dispose(block);
        }
        if (!problems.empty()) context.Fail(id, std::string(r.what) + ": " + Joined(problems));
    }
    // The journal belongs to the instance, so the context stops watching it before the session
    // goes.
    context.Watch(nullptr);
    std::vector<std::string> problems;
    GiveBack(*session, problems);
    if (!problems.empty()) context.Fail("data-requests", Joined(problems));
}

// --- projects ------------------------------------------------------------------------------

std::vector<uint8_t> FlatValue(Instance& instance, std::vector<std::string>& problems) {
    // The result has 260 bytes in every case, zeros if there is no value, so callers can index it
    // without looking at its length.
    std::vector<uint8_t> flat(kFlat, 0);
    const int32_t index = instance.params().IndexOf(vk::kParamTypeArbitrary);
    // A missing parameter gives a negative index and is treated like a missing value.
    void* value = index >= 0 ? instance.params().Value(index).u.arb.value : nullptr;
    if (value == nullptr) {
        problems.push_back("the path parameter holds no value");
        return flat;
    }
    if (const int32_t r = instance.arb().ArbFlatten(value, uint32_t(kFlat), flat.data()); r != vk::kErrNone)
        problems.push_back("flatten answered " + CodeName(r));
    return flat;
}

// Half of the draws give one of four fixed texts, one in eight the longest path that fits (259
// bytes and a terminator make 260), and the rest a length from 1 to 259.
std::string RandomPath(std::mt19937_64& random) {
    // The empty path, bytes above 127, a drive letter and backslashes all have to survive being
    // written into project text and read back.
    static const char* const kFixed[] = {"", "a", "/m\xC3\xA4ttes/\xC3\xBC.png", "C:\\mattes\\key.tga"};
    const uint64_t pick = random() % 8;
    if (pick < 4) return kFixed[pick];
    const size_t length = pick == 4 ? 259 : size_t(1 + random() % 259);
    std::string text(length, 'x');
    // Bytes run from 1 to 255. Zero is left out because it would end the path early; the result
    // need not be valid UTF-8.
    for (char& c : text) c = char(1 + random() % 255);
    return text;
}

void Projects(Context& context) {
    std::mt19937_64 random(context.Seed() * 977 + 3);
    const int count = context.Level() >= 3 ? 24 : 8;
    for (int i = 0; i < count; ++i) {
        const std::string id = "project " + std::to_string(i + 1);
        // The values are drawn before the Wants test, so leaving out a project does not shift the
        // random numbers of the later ones.
        const std::string text = RandomPath(random);
        const int32_t method = int32_t(random() % 3), reverse = int32_t(random() % 2);
        if (!context.Wants(id)) continue;
        context.Step(id, "saving and loading a project holding a path of " + std::to_string(text.size()) + " bytes");
        std::vector<std::string> problems;
        // The text and the saved bytes outlive the first session, so loading happens in an
        // instance that has not seen the values.
        std::string project;
        std::vector<uint8_t> saved;
        {
            std::unique_ptr<Session> session = FreshSession(context);
            session->SetMattePath(text);
            session->SetValueOf(session->instance().params().IndexOf(vk::kParamTypePopup), method);
            session->SetReverse(reverse != 0);
            saved = FlatValue(session->instance(), problems);
            try {
                project = session->ProjectText();
            } catch (const Error& e) {
                // The project text stays empty after an error, which makes the loading half below
                // fall away.
                problems.push_back(std::string("saving: ") + e.what());
            }
            GiveBack(*session, problems);
        }
        if (!project.empty()) {
            std::unique_ptr<Session> session = FreshSession(context);
            try {
                session->ApplyProjectText(project);
                const std::vector<uint8_t> loaded = FlatValue(session->instance(), problems);
                if (loaded != saved) {
                    size_t at = 0;
                    while (at < kFlat && loaded[at] == saved[at]) ++at;
                    // Names the first differing byte, which tells a changed path from a change
                    // behind its terminator.
                    problems.push_back("the flat value after loading differs from the saved one at byte " + std::to_string(at));
                }
                // Equal flat bytes prove only that both sessions agree; comparing with the drawn
                // text also catches a path altered before it was saved.
                if (session->MattePath() != text) problems.push_back("the path came back as another text");
                // Method and reverse are parameters of their own and not part of the flat value.
                if (session->ValueOf(session->instance().params().IndexOf(vk::kParamTypePopup)) != method ||
                    session->Reverse() != (reverse != 0))
                    problems.push_back("the method or reverse came back otherwise");
            } catch (const Error& e) {
                problems.push_back(std::string("loading: ") + e.what());
            }
            // Reached after a loading error as well, so the second session is given back either
            // way.
            GiveBack(*session, problems);
        }
        context.AddRuns();
        if (!problems.empty()) context.Fail(id, Joined(problems));
    }
}

void RunParameters(Context& context) {
    Definitions(context);
    DataRequests(context);
    Projects(context);
}

// No parts are listed, so selection happens through Wants inside the three functions. The check
// starts at level 1, and Projects goes from 8 to 24 rounds from level 3 on.
const Registrar kParameters{{
    .name = "parameters",
    .order = 30,
    .level = 1,
    .summary = "the definitions added and their defaults, byte by byte and translated; every data request with "
               "odd operands into guarded buffers; projects saved and loaded byte-identical",
    .run = &RunParameters,
}};

}  // namespace
}  // namespace hostsim::validate
