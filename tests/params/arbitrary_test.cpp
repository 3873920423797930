// The path parameter's data requests, called directly, and parameter setup
// against a minimal host: every selector, foreign refcons, sizes, and every
// allocation the module's heap can refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "module/params/arbitrary_callback.h"
#include "module/params/params_setup.h"
#include "module/support/path_block.h"
#include "tests/params/heap_probe.h"

namespace {

// A comparison cut to 32 bits would take this for kPathParamRefcon. The cases below expect 512 for
// it from new and dispose, so those two must compare all 64 bits.
constexpr uint64_t kForeignHigh = (uint64_t{1} << 32) | vk::kPathParamRefcon;  // differs only in the upper half
constexpr uint64_t kFlat = vk::kPathBlockSize;

// What an operand slot holds in a case.
enum class Op {
    none,     // not read: left null
    source,   // a block holding "m/a.png", then a pattern, no terminator at 259
    null,     // an explicit null
    place,    // the address of a pointer place preset to a sentinel
    buffer,   // a 261-byte buffer preset to 0xEE
    sizeOut,  // the address of a u32 preset to 7
    size,     // the case's size number
};

// What the case must leave behind.
enum class Made { nothing, empty, copy, terminatedCopy };

// One call of the module and everything it may change. The three operands go into the record in
// order, and a flag left false is checked too: the buffer must keep its 0xEE bytes, the u32 its 7,
// and the source block must still be alive and unchanged.
struct Case {
    const char* what;
    int32_t selector;
    uint64_t refcon;
    Op first, second, third;
    uint64_t size;
    int32_t result;
    Made made;            // what the place ends up pointing at
    bool bufferIsSource;  // the buffer holds the source's 260 bytes (else untouched, or zeros: see bufferZeros)
    bool bufferZeros;     // the buffer holds 260 zero bytes
    bool sizeIs260;       // the u32 was set to 260
    bool sourceReleased;  // the module released the source block
};

// Never dereferenced. It is not null, so a place the module left alone can be told from one it set
// to null.
void* const kSentinel = reinterpret_cast<void*>(uintptr_t{0x51});

// The pattern runs through all 260 bytes so that a copy stopping at the terminator shows up: byte
// 8 is 'I' (8 % 26 = 8) and byte 259 is 'Z' (259 % 26 = 25). The last byte being nonzero is also
// what lets the unflatten cases see a terminator being written.
std::array<char, vk::kPathBlockSize> SourceBytes() {
    std::array<char, vk::kPathBlockSize> bytes;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('A' + i % 26);
    // Eight bytes are the seven characters and their terminator; the pattern resumes right behind
    // them.
    std::memcpy(bytes.data(), "m/a.png", 8);
    return bytes;
}

TEST(ArbitraryCallback, EverySelector) {
    using enum Op;
    // A foreign refcon is treated in three ways: new and dispose answer 512, copy answers 0 but
    // makes nothing, and flat size, flatten and unflatten do their work regardless. A wrong flat
    // size is no error either: the answer is 0 and the destination stays as it was. Only the lower
    // 32 bits of the size count, so (3 << 32) | 260 works as 260, while 260 << 32 reads as 0.
    const Case cases[] = {
        {"new", vk::kArbNew, 1, place, none, none, 0, 0, Made::empty, false, false, false, false},
        {"new, foreign refcon", vk::kArbNew, 2, place, none, none, 0, 512, Made::nothing, false, false, false, false},
        {"new, refcon differs above 32 bits", vk::kArbNew, kForeignHigh, place, none, none, 0, 512, Made::nothing,
         false, false, false, false},
        {"dispose", vk::kArbDispose, 1, source, none, none, 0, 0, Made::nothing, false, false, false, true},
        {"dispose null", vk::kArbDispose, 1, null, none, none, 0, 0, Made::nothing, false, false, false, false},
        {"dispose, foreign refcon", vk::kArbDispose, kForeignHigh, source, none, none, 0, 512, Made::nothing, false,
         false, false, false},
        {"copy", vk::kArbCopy, 1, source, place, none, 0, 0, Made::copy, false, false, false, false},
        {"copy of null", vk::kArbCopy, 1, null, place, none, 0, 0, Made::empty, false, false, false, false},
        {"copy, foreign refcon", vk::kArbCopy, 2, source, place, none, 0, 0, Made::nothing, false, false, false,
         false},
        {"flat size", vk::kArbFlatSize, 1, none, sizeOut, none, 0, 0, Made::nothing, false, false, true, false},
        {"flat size, any refcon", vk::kArbFlatSize, kForeignHigh, none, sizeOut, none, 0, 0, Made::nothing, false,
         false, true, false},
        {"flatten", vk::kArbFlatten, 1, source, size, buffer, kFlat, 0, Made::nothing, true, false, false, false},
        {"flatten, foreign refcon", vk::kArbFlatten, 9, source, size, buffer, kFlat, 0, Made::nothing, true, false,
         false, false},
        {"flatten, size's upper half ignored", vk::kArbFlatten, 1, source, size, buffer, (uint64_t{3} << 32) | kFlat,
         0, Made::nothing, true, false, false, false},
        {"flatten, 260 only in the size's upper half", vk::kArbFlatten, 1, source, size, buffer, kFlat << 32, 0,
         Made::nothing, false, false, false, false},
        {"flatten 259", vk::kArbFlatten, 1, source, size, buffer, 259, 0, Made::nothing, false, false, false, false},
        {"flatten 261", vk::kArbFlatten, 1, source, size, buffer, 261, 0, Made::nothing, false, false, false, false},
        {"flatten null block", vk::kArbFlatten, 1, null, size, buffer, kFlat, 0, Made::nothing, false, true, false,
         false},
        {"unflatten", vk::kArbUnflatten, 1, size, source, place, kFlat, 0, Made::terminatedCopy, false, false, false,
         false},
        {"unflatten, foreign refcon", vk::kArbUnflatten, 2, size, source, place, kFlat, 0, Made::terminatedCopy,
         false, false, false, false},
        {"unflatten, size's upper half ignored", vk::kArbUnflatten, 1, size, source, place,
         (uint64_t{5} << 32) | kFlat, 0, Made::terminatedCopy, false, false, false, false},
        {"unflatten, 260 only in the size's upper half", vk::kArbUnflatten, 1, size, source, place, kFlat << 32, 0,
         Made::nothing, false, false, false, false},
        {"unflatten 259", vk::kArbUnflatten, 1, size, source, place, 259, 0, Made::nothing, false, false, false,
         false},
        {"unflatten 0", vk::kArbUnflatten, 1, size, source, place, 0, 0, Made::nothing, false, false, false, false},
        {"selector 6", 6, 1, place, place, place, 0, 0, Made::nothing, false, false, false, false},
        {"selector -1", -1, 1, place, place, place, 0, 0, Made::nothing, false, false, false, false},
    };
    const auto sourceBytes = SourceBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the probe is armed, so it isn't counted in Live(). When the dispose case
        // frees it, the probe finds no entry for it and the count stays at 0.
        vk::PathBlock* source = vk::NewPathBlock();
        std::memcpy(source, sourceBytes.data(), sizeof *source);
        void* place = kSentinel;
        // One byte longer than a block, so that a write past 260 bytes lands in memory the test
        // can look at.
        std::array<uint8_t, 261> buffer;
        buffer.fill(0xEE);
        uint32_t sizeOut = 7;
        // Captures by reference, so the pointers it hands out lead to this round's locals, which
        // are checked after the call. Only the size travels by value, in bits; none and null both
        // give a null pointer and differ just for the reader of the table.
        auto operand = [&](Op op) {
            vk::ArbOperand o{};
            switch (op) {
                case Op::none:
                case Op::null: o.ptr = nullptr; break;
                case Op::source: o.ptr = source; break;
                case Op::place: o.ptr = &place; break;
                case Op::buffer: o.ptr = buffer.data(); break;
                case Op::sizeOut: o.ptr = &sizeOut; break;
                case Op::size: o.bits = c.size; break;
            }
            return o;
        };
        vk::ArbCallbackRecord record{};
        record.selector = c.selector;
        record.refcon = c.refcon;
        record.first = operand(c.first);
        record.second = operand(c.second);
        record.third = operand(c.third);

        // Armed as late as possible, so that blocks made while preparing the case don't count as
        // the module's.
        heapprobe::Arm();
        EXPECT_EQ(vk::ArbitraryCallback(&record), c.result);
        heapprobe::Disarm();

        const bool made = c.made != Made::nothing;
        EXPECT_EQ(place != kSentinel, made);
        // Disarming keeps the count, so it can still be read here. A block that was made but never
        // stored in the place would show as 1 where 0 is expected.
        EXPECT_EQ(heapprobe::Live(), made ? 1 : 0) << "blocks made and kept";
        if (made) {
            const auto* block = static_cast<const char*>(place);
            // A null written to the place also differs from the sentinel and would pass the check
            // above, so it must be ruled out before the block is read.
            ASSERT_NE(block, nullptr);
            if (c.made == Made::empty) {
                EXPECT_EQ(block[0], '\0');
            }
            if (c.made == Made::copy) {
                // All 260 bytes, including the 'Z' at 259: copy duplicates the block as it is and
                // adds no terminator.
                EXPECT_EQ(std::memcmp(block, sourceBytes.data(), vk::kPathBlockSize), 0);
            }
            if (c.made == Made::terminatedCopy) {
                // Unflatten keeps the first 259 bytes but ends the block itself: the source has
                // 'Z' at index 259, the result must have '\0'.
                EXPECT_EQ(std::memcmp(block, sourceBytes.data(), vk::kPathBlockSize - 1), 0);
                EXPECT_EQ(block[vk::kPathBlockSize - 1], '\0');
            }
            // The test stands in for the host here and owns what the module put in the place. The
            // count was read before, so this release doesn't disturb it.
            vk::DeletePathBlock(static_cast<vk::PathBlock*>(place));
        }
        if (c.bufferIsSource) {
            EXPECT_EQ(std::memcmp(buffer.data(), sourceBytes.data(), vk::kPathBlockSize), 0);
        } else if (c.bufferZeros) {
            for (size_t i = 0; i < vk::kPathBlockSize; ++i) ASSERT_EQ(buffer[i], 0) << i;
        } else {
            // Neither flag is set, so the preset must have survived. This covers the flatten cases
            // with a wrong size and the cases that never pass the buffer.
            for (size_t i = 0; i < vk::kPathBlockSize; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
        }
        // Index 260 is the 261st byte. It must hold even in the case that announces 261 bytes.
        EXPECT_EQ(buffer[vk::kPathBlockSize], 0xEE) << "nothing past 260 bytes";
        EXPECT_EQ(sizeOut, c.sizeIs260 ? 260u : 7u);
        // After a dispose that went through, the pointer dangles: reading it or freeing it again
        // would be undefined behaviour. In the other cases the test still owns the block, also
        // when dispose was refused for its refcon.
        if (!c.sourceReleased) {
            EXPECT_EQ(std::memcmp(source, sourceBytes.data(), vk::kPathBlockSize), 0) << "the source is read only";
            vk::DeletePathBlock(source);
        }
    }
}

TEST(ArbitraryCallback, RefusedAllocationsLeaveThePlaceAsItWas) {
    const auto sourceBytes = SourceBytes();
    // One source serves all rounds, since none of the requests below releases it. It is made while
    // the probe is disarmed, so it is neither refused nor counted.
    vk::PathBlock* source = vk::NewPathBlock();
    std::memcpy(source, sourceBytes.data(), sizeof *source);
    struct Refusal {
        const char* what;
        int32_t selector;
    };
    // Both copy rounds have the same selector, so the label is what tells them apart when the
    // operands are filled in.
    for (const Refusal r : {Refusal{"new", vk::kArbNew}, Refusal{"copy", vk::kArbCopy},
                            Refusal{"copy of null", vk::kArbCopy}, Refusal{"unflatten", vk::kArbUnflatten}}) {
        SCOPED_TRACE(r.what);
        void* place = kSentinel;
        vk::ArbCallbackRecord record{};
        record.selector = r.selector;
        record.refcon = vk::kPathParamRefcon;
        if (r.selector == vk::kArbNew) record.first.ptr = &place;
        if (r.selector == vk::kArbCopy) {
            // Copying null still needs a new, empty block, so this path has an allocation to
            // refuse as well.
            record.first.ptr = std::strcmp(r.what, "copy") == 0 ? source : nullptr;
            record.second.ptr = &place;
        }
        if (r.selector == vk::kArbUnflatten) {
            record.first.bits = kFlat;
            record.second.ptr = source;
            record.third.ptr = &place;
        }
        // The first allocation inside the call throws std::bad_alloc. The module must turn it into
        // a return code; an exception that escaped would fail the test.
        heapprobe::Arm(1);
        EXPECT_EQ(vk::ArbitraryCallback(&record), vk::kErrOutOfMemory);
        heapprobe::Disarm();
        // Exactly one request: the module neither tries again nor goes on to allocate something
        // else after the refusal.
        EXPECT_EQ(heapprobe::Calls(), 1);
        EXPECT_EQ(heapprobe::Live(), 0);
        // Not even null may be written on failure, so whatever the caller had in the place is
        // still there.
        EXPECT_EQ(place, kSentinel);
    }
    vk::DeletePathBlock(source);
}

TEST(ArbitraryCallback, FlattenThenUnflattenGivesTheSameBytes) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.refcon = vk::kPathParamRefcon;
    record.selector = vk::kArbNew;
    record.first.ptr = &made;
    // Stops the test on failure, because the text is written straight into the new block.
    ASSERT_EQ(vk::ArbitraryCallback(&record), vk::kErrNone);
    // The name holds a two-byte UTF-8 character, so bytes above 0x7F go through the round trip
    // too.
    std::strcpy(static_cast<char*>(made), "C:\\mattes\\f\xC3\xBC" "r.png");

    std::array<char, vk::kPathBlockSize> flat{}, again{};
    // Clearing the record drops the refcon as well. Flatten and unflatten are thus called with
    // refcon 0 from here on, which works because they don't look at it.
    record = {};
    record.selector = vk::kArbFlatten;
    record.first.ptr = made;
    record.second.bits = kFlat;
    record.third.ptr = flat.data();
    ASSERT_EQ(vk::ArbitraryCallback(&record), vk::kErrNone);

    void* rebuilt = nullptr;
    record = {};
    record.selector = vk::kArbUnflatten;
    record.first.bits = kFlat;
    record.second.ptr = flat.data();
    record.third.ptr = &rebuilt;
    ASSERT_EQ(vk::ArbitraryCallback(&record), vk::kErrNone);
    ASSERT_NE(rebuilt, nullptr);
    // Unflatten forces byte 259 to '\0', so equality over all 260 bytes holds only because the
    // flat form already ended in zero.
    EXPECT_EQ(std::memcmp(rebuilt, flat.data(), flat.size()), 0);
    EXPECT_STREQ(static_cast<const char*>(rebuilt), "C:\\mattes\\f\xC3\xBC" "r.png");

    record = {};
    record.selector = vk::kArbFlatten;
    record.first.ptr = rebuilt;
    record.second.bits = kFlat;
    record.third.ptr = again.data();
    ASSERT_EQ(vk::ArbitraryCallback(&record), vk::kErrNone);
    // Compares the whole arrays, including what lies behind the text's terminator, so bytes that
    // changed on the way would be seen even though the string reads the same.
    EXPECT_EQ(flat, again);

    for (void* block : {made, rebuilt}) {
        record = {};
        record.selector = vk::kArbDispose;
        // Dispose does check the refcon, so it must be set again after the clearing; with 0 it
        // would be refused and both blocks would leak.
        record.refcon = vk::kPathParamRefcon;
        record.first.ptr = block;
        EXPECT_EQ(vk::ArbitraryCallback(&record), vk::kErrNone);
    }
}

TEST(ArbitraryCallback, RequestsWithoutTheirPlacesAreRefused) {
    vk::ArbCallbackRecord record{};
    // A null record has no selector to read, so it must be caught before anything else.
    EXPECT_EQ(vk::ArbitraryCallback(nullptr), vk::kErrWrongArbParam);
    // Dispose is missing from the list because a null block is a valid request there, answered
    // with 0.
    for (int32_t selector : {vk::kArbNew, vk::kArbCopy, vk::kArbFlatSize, vk::kArbFlatten, vk::kArbUnflatten}) {
        record = {};
        record.selector = selector;
        record.refcon = vk::kPathParamRefcon;
        // Flatten and unflatten get the right size, 260. With a wrong one they would answer 0
        // without doing anything, and the missing place would never be noticed. The null sources
        // of copy and flatten are allowed, so it is the missing destination that gets those two
        // refused.
        record.first.bits = selector == vk::kArbUnflatten ? kFlat : 0;
        record.second.bits = selector == vk::kArbFlatten ? kFlat : 0;
        heapprobe::Arm();
        EXPECT_EQ(vk::ArbitraryCallback(&record), vk::kErrWrongArbParam) << selector;
        heapprobe::Disarm();
        // Catches a block that was made before the missing place was noticed and then lost.
        EXPECT_EQ(heapprobe::Live(), 0) << selector;
    }
}

// ---------------------------------------------------------------------------
// Parameter setup against a minimal host that allocates nothing itself.

struct MiniHost {
    // The callbacks are plain functions without a pointer to their host, so what they record has
    // to be static. Only one MiniHost can be in use at a time.
    static inline int adds = 0;
    static inline int refuseAdd = 0;  // the n-th AddParam answers 9
    static inline vk::ParamDef seen[3]{};
    // Indexed by table row. Row 0 has no text; the module asks for rows 1 to 3.
    static inline const char* texts[4] = {nullptr, "Composite using", "Matte Alpha|Matte Luma", "Reverse"};

    // The popup's choices are copied out during AddParam, because the module frees its copy before
    // setup returns and the pointer kept in seen would then dangle.
    static inline char choices[64]{};

    // Keeps what it is handed, also when it refuses.
    static int32_t AddParam(vk::EffectRef, int32_t, const vk::ParamDef* def) {
        // Counting comes before the refusal, so refuseAdd = 1 hits the first call and that
        // definition is still kept in seen.
        ++adds;
        if (adds <= 3) seen[adds - 1] = *def;
        if (def->paramType == vk::kParamTypePopup)
            std::snprintf(choices, sizeof choices, "%s", def->u.popup.choiceNames);
        return adds == refuseAdd ? 9 : 0;
    }
    static const char* GetTableString(vk::StringTableRef, int32_t row, int32_t, int32_t) {
        return row >= 0 && row < 4 ? texts[row] : nullptr;
    }
    static int32_t CopyText(char* destination, const char* source) {
        std::strcpy(destination, source);
        return 0;
    }

    // The statics outlive each host, so they are reset here or one test would see the calls of the
    // one before. The texts are not reset: a test that changes them must put them back.
    MiniHost() {
        adds = 0;
        refuseAdd = 0;
        std::memset(seen, 0, sizeof seen);
        choices[0] = '\0';
        // Just three callbacks are filled in; the rest stay null, so setup can't use another one
        // without crashing the test.
        util.copyText = &CopyText;
        in.utilCallbacks = &util;
        in.addParam = &AddParam;
        in.getTableString = &GetTableString;
        // The global data is a handle, a pointer to the pointer to the block. Both levels point
        // into this object, so a MiniHost must not be copied or moved once built.
        block = &blockWords;
        in.globalData = &block;
        // A marker no setup would produce; still finding -7 afterwards proves the count was not
        // written.
        out.numParams = -7;
    }
    // The default path block the host was handed, which it now owns.
    void ReleaseDefault() {
        // Without an AddParam call seen[0] was never filled, and setup has to clean up after
        // itself.
        if (adds >= 1) vk::DeletePathBlock(static_cast<vk::PathBlock*>(seen[0].u.arb.defaultValue));
    }

    vk::UtilCallbacks util{};
    vk::InData in{};
    vk::OutData out{};
    uint64_t blockWords[2] = {0, 0};  // the global block: no luma table, a table reference of 0
    void* block = nullptr;
};

TEST(ParamsSetup, EveryRefusedAllocationEndsSetupWithOutOfMemoryAndLeaksNothing) {
    // Refusals 2 and 3 both end with one AddParam: the popup needs its name and its choices before
    // it can be added, and by then only the path is in. Refusal 4 strikes at the checkbox's name,
    // after two adds.
    struct Case {
        int refuseAt;
        int32_t result;
        int adds;  // AddParam calls made
    };
    // Allocations in order: the default path block, then the copies of rows 1, 2 and 3.
    for (const Case c : {Case{1, 4, 0}, Case{2, 4, 1}, Case{3, 4, 1}, Case{4, 4, 2}, Case{0, 0, 3}}) {
        MiniHost host;
        heapprobe::Arm(c.refuseAt);
        const int32_t result = vk::ParamsSetup(&host.in, &host.out);
        heapprobe::Disarm();
        EXPECT_EQ(result, c.result) << c.refuseAt;
        EXPECT_EQ(MiniHost::adds, c.adds) << c.refuseAt;
        // Only the default block, handed to the host, outlives setup.
        EXPECT_EQ(heapprobe::Live(), c.adds >= 1 ? 1 : 0) << c.refuseAt;
        // Success reports 4, one more than the parameters added. On failure the count isn't
        // touched.
        EXPECT_EQ(host.out.numParams, c.result == 0 ? 4 : -7) << c.refuseAt;
        if (c.refuseAt == 0) {
            // Ties the table to the code: if setup gains a fifth allocation, this fails until a
            // case refusing it is added.
            EXPECT_EQ(heapprobe::Calls(), 4) << "every allocation of setup was walked";
        }
        host.ReleaseDefault();
    }
}

TEST(ParamsSetup, ARefusedPathParameterKeepsItsDefaultWithTheHost) {
    MiniHost host;
    MiniHost::refuseAdd = 1;
    heapprobe::Arm();
    // The host's own code comes back unchanged instead of being mapped to one of the module's
    // errors.
    EXPECT_EQ(vk::ParamsSetup(&host.in, &host.out), 9);
    heapprobe::Disarm();
    EXPECT_EQ(MiniHost::adds, 1);
    EXPECT_EQ(heapprobe::Live(), 1) << "the default block is the host's now";
    EXPECT_EQ(host.out.numParams, -7);
    // Would free the block a second time if the module had released it on the refusal.
    host.ReleaseDefault();
}

TEST(ParamsSetup, NoTextFromTheHostMeansTheRowsOwnDefaults) {
    MiniHost host;
    const char* saved[4];
    std::memcpy(saved, MiniHost::texts, sizeof saved);
    // The host's texts equal the built-in defaults, so they must be gone for the checks below to
    // show where the defaults come from.
    for (auto& text : MiniHost::texts) text = nullptr;
    EXPECT_EQ(vk::ParamsSetup(&host.in, &host.out), vk::kErrNone);
    // Put back at once, before the checks, since later tests in this process share the array.
    std::memcpy(MiniHost::texts, saved, sizeof saved);
    EXPECT_STREQ(MiniHost::seen[1].name, "Composite using");
    EXPECT_STREQ(MiniHost::choices, "Matte Alpha|Matte Luma");
    EXPECT_STREQ(MiniHost::seen[2].name, "Reverse");
    host.ReleaseDefault();
}

}  // namespace
