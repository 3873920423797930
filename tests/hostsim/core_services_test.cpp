// The stand-in host's own services as a module meets them: handles and texts,
// with the journal, fault and balance counts every scenario relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"

namespace {

// The command body the test entry runs inside Instance::Call.
thread_local std::function<void(vk::InData*, vk::OutData*)> tBody;
int32_t TestEntry(int32_t, vk::InData* in, vk::OutData* out, vk::ParamDef**, vk::EffectWorld*, void*) {
    tBody(in, out);
    return 0;
}

void RunCommand(hostsim::Instance& instance, std::function<void(vk::InData*, vk::OutData*)> body) {
    tBody = std::move(body);
    instance.Call(1);
    tBody = nullptr;
}

TEST(CoreServices, HandlesAreCountedOnEveryCallAndReleasedWhateverTheAnswer) {
    hostsim::Instance instance(&TestEntry);
    instance.faults().FailSize("NewHandle", 32, 4);
    instance.faults().FailCall("DisposeHandle", 2, 7);
    vk::Handle refused = nullptr;
    std::vector<int> fill;
    int32_t strayAnswer = -1;
    int32_t failedAnswer = -1;
    RunCommand(instance, [&](vk::InData* in, vk::OutData*) {
        const vk::UtilCallbacks& util = *in->utilCallbacks;
        refused = util.newHandle(32);
        const vk::Handle handle = util.newHandle(16);
        ASSERT_NE(handle, nullptr);
        for (int i = 0; i < 16; ++i) fill.push_back(static_cast<const uint8_t*>(*handle)[i]);
        EXPECT_EQ(instance.balance().Leftovers(), "handles=1 handleBytes=16");
        void* block = nullptr;
        strayAnswer = util.disposeHandle(&block);  // 1st call: never handed out
        failedAnswer = util.disposeHandle(handle);  // 2nd call: answers 7, released all the same
    });
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(fill, std::vector<int>(16, 0xA5));  // fresh blocks are not zeroed
    EXPECT_EQ(strayAnswer, 0);
    EXPECT_EQ(failedAnswer, 7);
    EXPECT_EQ(instance.balance().Leftovers(), "misuse=1");
    EXPECT_EQ(instance.handles().Live().size(), 0u);
    const auto disposals = instance.journal().Find("DisposeHandle");
    ASSERT_EQ(disposals.size(), 2u);
    EXPECT_EQ(disposals[1].result, 7);
}

// Whatever the module hands over, the host writes no further than the end of
// returnMessage; the host's bytes after it stay as they were. A format with a
// conversion (which would read arguments never passed) is misuse, written as
// it stands.
TEST(CoreServices, TextsIntoTheMessageStayInsideIt) {
    const std::string longText(400, 'x');
    constexpr size_t kNearEnd = vk::kReturnMessageSize - 6;
    struct Case {
        const char* what;
        size_t at;  // where in returnMessage the module asks for the text
        bool format;
        std::string text;
        std::string written;
        const char* leftovers;
    };
    const Case cases[] = {
        {"CopyText of a long text", 0, false, longText, std::string(vk::kReturnMessageSize - 1, 'x'), ""},
        {"FormatText of a long format", 0, true, longText, std::string(vk::kReturnMessageSize - 1, 'x'), ""},
        {"CopyText near the end", kNearEnd, false, longText, "xxxxx", ""},
        {"FormatText near the end", kNearEnd, true, longText, "xxxxx", ""},
        {"CopyText of a percent sign", 0, false, "100%s done", "100%s done", ""},
        {"FormatText with a conversion", 0, true, "100%s done", "100%s done", "misuse=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostsim::Instance instance(&TestEntry);
        vk::OutData& out = instance.Out();
        std::memset(out.hostReserved2, 0x5A, sizeof out.hostReserved2);
        RunCommand(instance, [&](vk::InData* in, vk::OutData* o) {
            char* destination = o->returnMessage + c.at;
            if (c.format) {
                in->utilCallbacks->formatText(destination, c.text.c_str());
            } else {
                in->utilCallbacks->copyText(destination, c.text.c_str());
            }
        });
        EXPECT_EQ(std::string(out.returnMessage + c.at), c.written);
        for (uint8_t b : out.hostReserved2) EXPECT_EQ(b, 0x5A);
        EXPECT_EQ(instance.balance().Leftovers(), c.leftovers);
    }
}

TEST(CoreServices, SuitesAreCountedByNameAndVersion) {
    static const int table = 0;
    hostsim::Instance instance(&TestEntry);
    instance.broker().Offer("Some Suite", 1, &table);
    const void* wrongVersion = nullptr;
    const void* right = nullptr;
    RunCommand(instance, [&](vk::InData* in, vk::OutData*) {
        in->basicSuite->acquire("Some Suite", 2, &wrongVersion);
        in->basicSuite->acquire("Some Suite", 1, &right);
        EXPECT_EQ(instance.balance().Leftovers(), "suites=1");
        in->basicSuite->release("Some Suite", 2);  // never handed out
        in->basicSuite->release("Some Suite", 1);
        in->basicSuite->release("Some Suite", 1);  // released twice
    });
    EXPECT_EQ(wrongVersion, nullptr);
    EXPECT_EQ(right, &table);
    EXPECT_EQ(instance.balance().Leftovers(), "misuse=2");
}

}  // namespace
