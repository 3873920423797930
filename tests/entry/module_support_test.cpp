// The suite guard and the path refresh from the file registration, as module
// internals against a small scripted host: what is acquired is released once,
// under the same name, on every path; what is not acquired is never released;
// and one rule decides which registered texts reach the stored path.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/support/held_suite.h"
#include "module/support/path_block.h"
#include "module/support/registered_path.h"

namespace {

// Drives the suite guard and the path refresh with a host made of plain callbacks that log each
// call and answer from a ScriptedHost. The Command fixture publishes its own host through gHost
// and wires the callbacks into zeroed records. A test then sets the script, runs the module code
// and compares the ordered call log, the message and the resulting state. Table-driven tests reset
// the script and the out record for each case, so nothing carries over.
constexpr char kAcquireFailed[] = "Not able to acquire KVFX Suite.";
constexpr char kTooLong[] = "The matte image path is longer than 259 bytes; it was not used.";

// What the scripted host offers and answers, and every call it sees.
struct ScriptedHost {
    // When false, Acquire leaves the caller's pointer as it was.
    bool offers = true;                   // Acquire hands out a table
    int32_t acquireAnswer = 0;            // what Acquire returns, whatever it hands out
    std::optional<std::string> registered;  // the text under "Varnel"; none: not registered
    bool unterminated = false;            // the registration fills the whole buffer, no NUL
    int32_t registeredAnswer = 0;         // a non-zero answer of GetRegisteredPath
    std::vector<std::string> calls;
};
// The callbacks are plain function pointers with no context argument, so they find the current
// script here. It is valid only while a Command fixture lives.
ScriptedHost* gHost = nullptr;

// The checks run in order of precedence: a scripted error wins over a registered text and leaves
// the buffer unwritten, and so does the answer 1 when nothing is registered.
int32_t GetRegisteredPath(vk::EffectRef, vk::BasicSuite*, const char* key, char* buffer, int32_t size) {
    gHost->calls.push_back("GetRegisteredPath " + std::string(key) + " " + std::to_string(size));
    if (gHost->registeredAnswer != 0) return gHost->registeredAnswer;
    if (gHost->unterminated) {
        // Answers success although all size bytes are 'x', so the caller has to look for the
        // terminator itself.
        std::memset(buffer, 'x', size_t(size));
        return 0;
    }
    if (!gHost->registered) return 1;
    // Copies the NUL as well and does not compare with size, so a scripted text may have at most
    // 259 bytes for a buffer of 260.
    std::memcpy(buffer, gHost->registered->c_str(), gHost->registered->size() + 1);
    return 0;
}

const vk::PixelFormatSuite1 kPixelFormat{};
const vk::MediaRenderingSuite1 kMedia{};
// The register entry stays null: the refresh may only look a path up, and a call through that
// entry would fail at once.
const vk::FileRegistrationSuite1 kRegistration{nullptr, &GetRegisteredPath};
const vk::HaldenFileSuite2 kHalden{};

const void* TableFor(const std::string& name) {
    if (name == vk::kPixelFormatSuiteName) return &kPixelFormat;
    if (name == vk::kMediaRenderingSuiteName) return &kMedia;
    if (name == vk::kFileRegistrationSuiteName) return &kRegistration;
    if (name == vk::kHaldenFileSuiteName) return &kHalden;
    return nullptr;
}

// The pointer and the answer are scripted separately, so a case can hand out a table together with
// an error code.
int32_t Acquire(const char* name, int32_t version, const void** suite) {
    gHost->calls.push_back("Acquire " + std::string(name) + " " + std::to_string(version));
    if (gHost->offers) *suite = TableFor(name);
    return gHost->acquireAnswer;
}
int32_t Release(const char* name, int32_t version) {
    gHost->calls.push_back("Release " + std::string(name) + " " + std::to_string(version));
    return 0;
}
// Stores the format unexpanded and ignores further arguments. strncpy adds no NUL when the text
// fills the limit, so the last byte is set separately.
int32_t FormatText(char* destination, const char* format, ...) {
    gHost->calls.push_back("FormatText");
    std::strncpy(destination, format, vk::kReturnMessageSize - 1);
    destination[vk::kReturnMessageSize - 1] = '\0';
    return 0;
}

vk::BasicSuite gBroker{&Acquire, &Release};

// The records of one command against the scripted host.
class Command : public ::testing::Test {
protected:
    // Only the text callback and the broker are set; the other utility callbacks stay null, so the
    // code under test must not call them.
    Command() {
        gHost = &host;
        util.formatText = &FormatText;
        in.utilCallbacks = &util;
        in.basicSuite = &gBroker;
    }
    ~Command() override { gHost = nullptr; }

    // A text left in the buffer without the show flag counts as no message.
    std::string Message() const { return (out.outFlags & vk::kOutFlagShowMessage) != 0 ? out.returnMessage : ""; }

    ScriptedHost host;
    vk::UtilCallbacks util{};
    vk::InData in{};
    vk::OutData out{};
};

using HeldSuite = Command;

// The inner braces end the guard's life before the log is returned, so the result includes the
// Release. The host must be offering suites.
template <typename Suite>
std::vector<std::string> CallsOfOneHold(ScriptedHost& host, vk::InData* in, vk::OutData* out) {
    host.calls.clear();
    {
        const vk::HeldSuite<Suite> suite(in, out);
        EXPECT_TRUE(suite);
    }
    return host.calls;
}

TEST_F(HeldSuite, AcquiresAndReleasesEachSuiteUnderItsOwnNameAndVersion) {
    using Calls = std::vector<std::string>;
    EXPECT_EQ(CallsOfOneHold<vk::PixelFormatSuite1>(host, &in, &out),
              (Calls{"Acquire PF Pixel Format Suite 1", "Release PF Pixel Format Suite 1"}));
    EXPECT_EQ(CallsOfOneHold<vk::MediaRenderingSuite1>(host, &in, &out),
              (Calls{"Acquire PF Media Rendering Suite 1", "Release PF Media Rendering Suite 1"}));
    EXPECT_EQ(CallsOfOneHold<vk::FileRegistrationSuite1>(host, &in, &out),
              (Calls{"Acquire PF File Registration Suite 1", "Release PF File Registration Suite 1"}));
    EXPECT_EQ(CallsOfOneHold<vk::HaldenFileSuite2>(host, &in, &out),
              (Calls{"Acquire Halden File Suite 2", "Release Halden File Suite 2"}));
    EXPECT_EQ(Message(), "");
}

TEST_F(HeldSuite, ReleasesOnlyWhatItAcquired) {
    struct Case {
        const char* name;
        bool broker, offers;
        int32_t acquireAnswer;
        bool held;
        int32_t error;
        std::vector<std::string> calls;
        const char* message;
    };
    const std::string acquire = "Acquire PF Pixel Format Suite 1", release = "Release PF Pixel Format Suite 1";
    const Case cases[] = {
        {"offered", true, true, 0, true, vk::kErrNone, {acquire, "body", release}, ""},
        // Only the pointer counts, not Acquire's answer.
        {"offered with an error answer", true, true, 9, true, vk::kErrNone, {acquire, "body", release}, ""},
        {"not offered", true, false, 0, false, vk::kErrSuiteUnavailable, {acquire, "FormatText", "body"},
         kAcquireFailed},
        {"no broker", false, true, 0, false, vk::kErrSuiteUnavailable, {"FormatText", "body"}, kAcquireFailed},
    };
    for (const Case& c : cases) {
        // Assigning into the same object keeps gHost pointing at the right script.
        host = ScriptedHost{};
        host.offers = c.offers;
        host.acquireAnswer = c.acquireAnswer;
        in.basicSuite = c.broker ? &gBroker : nullptr;
        out = vk::OutData{};
        {
            const vk::HeldSuite<vk::PixelFormatSuite1> suite(&in, &out);
            EXPECT_EQ(bool(suite), c.held) << c.name;
            EXPECT_EQ(suite.get() != nullptr, c.held) << c.name;
            EXPECT_EQ(suite.Error(), c.error) << c.name;
            // Marks the time the guard is alive: Release must come after this entry, and a failed
            // acquisition's FormatText before it.
            host.calls.push_back("body");
        }
        EXPECT_EQ(host.calls, c.calls) << c.name;
        EXPECT_EQ(Message(), c.message) << c.name;
    }
}

TEST_F(HeldSuite, AnExceptionLeavingTheScopeStillReleasesOnce) {
    EXPECT_THROW(
        {
            const vk::HeldSuite<vk::MediaRenderingSuite1> suite(&in, &out);
            throw std::runtime_error("host library failure");
        },
        std::runtime_error);
    // The full log is compared, so a missing release and a second one would both fail.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"Acquire PF Media Rendering Suite 1", "Release PF Media Rendering Suite 1"}));
}

using RefreshFromRegistration = Command;

TEST_F(RefreshFromRegistration, OneRuleForWhatReachesTheStoredPath) {
    // 1 + 254 + 4 = 259 bytes, which with the NUL exactly fill the 260-byte buffer.
    const std::string longest = "/" + std::string(254, 'r') + ".png";  // 259 bytes
    const std::string lookup = "GetRegisteredPath Varnel 260";
    const std::string acquire = "Acquire PF File Registration Suite 1",
                      release = "Release PF File Registration Suite 1";
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the longest path is
        // passed as an argument.
        void (*arrange)(ScriptedHost&, const std::string& longest);
        const char* expected;  // null: the longest path
        std::vector<std::string> calls;  // in render's mode, which tells nothing of its own
        const char* toldMessage;         // what the dialog's mode leaves
        const char* silentMessage;       // what render's mode leaves
    };
    const Case cases[] = {
        {"shorter over longer, its NUL copied too", [](ScriptedHost& h, const std::string&) { h.registered = "/r.png"; },
         "/r.png", {acquire, lookup, release}, "", ""},
        {"259 bytes fit", [](ScriptedHost& h, const std::string& l) { h.registered = l; }, nullptr,
         {acquire, lookup, release}, "", ""},
        {"an empty registered text empties the path", [](ScriptedHost& h, const std::string&) { h.registered = ""; },
         "", {acquire, lookup, release}, "", ""},
        {"nothing registered", [](ScriptedHost&, const std::string&) {}, "/stored/and/longer.png",
         {acquire, lookup, release}, "", ""},
        {"the host answers an error", [](ScriptedHost& h, const std::string&) {
             h.registered = "/r.png";
             // A usable text is registered as well, which shows that the error answer alone keeps
             // the stored path.
             h.registeredAnswer = 7;
         },
         "/stored/and/longer.png", {acquire, lookup, release}, "", ""},
        {"no terminator within the buffer", [](ScriptedHost& h, const std::string&) { h.unterminated = true; },
         "/stored/and/longer.png", {acquire, lookup, release}, kTooLong, ""},
        {"suite not offered", [](ScriptedHost& h, const std::string&) {
             h.offers = false;
             h.registered = "/r.png";
         },
         "/stored/and/longer.png", {acquire, "FormatText"}, kAcquireFailed, kAcquireFailed},
    };
    for (const Case& c : cases) {
        for (const vk::UnendedRegistration mode : {vk::UnendedRegistration::Tell, vk::UnendedRegistration::Ignore}) {
            const bool tell = mode == vk::UnendedRegistration::Tell;
            const std::string name = std::string(c.name) + (tell ? " (tell)" : " (ignore)");
            host = ScriptedHost{};
            c.arrange(host, longest);
            out = vk::OutData{};
            vk::PathBlock block{};
            // Longer than "/r.png" on purpose: if the refresh left out the NUL, the block would
            // read "/r.pngd/and/longer.png".
            ASSERT_EQ(vk::StorePath(block, "/stored/and/longer.png"), vk::PathRefusal::None);

            vk::RefreshFromRegistration(&in, &out, block, mode);
            const std::string expected = c.expected != nullptr ? c.expected : longest;
            EXPECT_EQ(std::string(block.text), expected) << name;
            // The lists hold the calls of the silent mode. For the unended text, telling turns
            // acquire, lookup, release into acquire, lookup, FormatText, release. A failed
            // acquisition needs no such change, since its FormatText occurs in both modes.
            std::vector<std::string> calls = c.calls;
            // Telling is a FormatText while the suite is still held.
            if (tell && std::string(c.toldMessage) == kTooLong) calls.insert(calls.end() - 1, "FormatText");
            EXPECT_EQ(host.calls, calls) << name;
            EXPECT_EQ(Message(), tell ? c.toldMessage : c.silentMessage) << name;
        }
    }
}

}  // namespace
