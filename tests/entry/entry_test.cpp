// The entry point as a host meets it: command codes without a handler.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "tests/support/module_under_test.h"

namespace {

// Sends codes that must have no handler through the built module's entry and compares the records
// before and after each call. One instance serves the whole loop, so every round first clears the
// journal and takes new snapshots of the in and out records, while output and extra are compared
// with freshly zeroed ones.
TEST(EntryPoint, UnknownCommandsAnswerNoneAndTouchNothing) {
    hostsim::Instance instance(testsupport::BuiltModule().Entry());
    vk::EffectWorld output{};
    vk::ArbCallbackRecord extra{};
    for (int32_t command : {0, 2, 5, 8, 10, 12, 21, 23, -1, 0x7FFFFFFF, INT32_MIN}) {
        instance.journal().Clear();
        const vk::InData inBefore = instance.In();
        const vk::OutData outBefore = instance.Out();
        EXPECT_EQ(instance.Call(command, nullptr, &output, &extra), vk::kErrNone) << command;
        // The entry call itself is the single record, so no host callback was journalled.
        EXPECT_EQ(instance.journal().Names(), std::vector<std::string>{"EffectMain"})
            << command << "\n" << instance.journal().Dump();
        EXPECT_EQ(std::memcmp(&inBefore, &instance.In(), sizeof inBefore), 0) << command;
        EXPECT_EQ(std::memcmp(&outBefore, &instance.Out(), sizeof outBefore), 0) << command;
        const vk::EffectWorld untouchedWorld{};
        const vk::ArbCallbackRecord untouchedExtra{};
        EXPECT_EQ(std::memcmp(&output, &untouchedWorld, sizeof output), 0) << command;
        EXPECT_EQ(std::memcmp(&extra, &untouchedExtra, sizeof extra), 0) << command;
    }
}

}  // namespace
