// The entry point as a host meets it: dispatch of every command code.
#include <gtest/gtest.h>

#include "hostsim/core/instance.h"
#include "tests/support/module_under_test.h"

namespace {

TEST(EntryPoint, UnknownCommandsAnswerNoneAndCallNothing) {
    hostsim::Instance instance(testsupport::BuiltModule().Entry());
    for (int32_t command : {0, 2, 5, 8, 10, 12, 21, 23, -1, 0x7FFFFFFF}) {
        instance.journal().Clear();
        EXPECT_EQ(instance.Call(command), vk::kErrNone) << command;
        EXPECT_EQ(instance.journal().Entries().size(), 1u) << instance.journal().Dump();
    }
}

}  // namespace
