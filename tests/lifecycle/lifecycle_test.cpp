// Global setup and setdown as the host sees them: call orders, failure paths,
// the balance after setdown, the string table the host reads and the luma table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/services/parameters.h"
#include "tests/support/module_under_test.h"

namespace {

using hostsim::ArgHex;
using hostsim::Instance;

// Drives the module's global setup and setdown through a simulated host and checks what the host
// can observe. Each Instance records the host calls in a journal, can make chosen calls fail, and
// keeps a balance of what was handed out and not returned. A successful setup opens the string
// table, makes a 16-byte block, registers a pixel format on known hosts and then makes the
// 768-byte luma table, whose handle is the block's first field. Setdown finds the block through
// globalData and undoes this, so tests run it last and expect nothing left over.
constexpr char kSetupFailed[] = "VarnelKey could not be initialized.";
// Shown when the pixel format suite can't be had. Setup still succeeds then, unlike with the
// message above.
constexpr char kAcquireFailed[] = "Not able to acquire KVFX Suite.";

// A pixel-format suite that journals what the module asks of it.
int32_t AddPixelFormat(vk::EffectRef ref, uint32_t format) {
    // A suite call is a plain function with no state of its own, so the effect reference is what
    // leads back to the right instance's journal.
    hostsim::InstanceOf(ref, "AddPixelFormat").journal().Record("AddPixelFormat", {ArgHex(format)});
    return 0;
}
int32_t ClearPixelFormats(vk::EffectRef ref) {
    hostsim::InstanceOf(ref, "ClearPixelFormats").journal().Record("ClearPixelFormats");
    return 0;
}
// Lives as long as the program, because instances are given its address.
const vk::PixelFormatSuite1 kPixelFormats{&AddPixelFormat, &ClearPixelFormats, {}, nullptr};

// Holds one instance with the suite on offer. Tests that loop over cases build a fresh instance
// for each instead, so that no journal, fault or flag carries over.
class Lifecycle : public ::testing::Test {
protected:
    Lifecycle() : instance(testsupport::BuiltModule().Entry()) {
        instance.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &kPixelFormats);
    }

    // The host calls the command made, without EffectMain itself.
    std::vector<std::string> Calls() {
        // Names only, in call order. As RunSetup and RunSetdown clear the journal first, this
        // lists the calls of the last command alone.
        std::vector<std::string> names;
        for (const auto& entry : instance.journal().Entries())
            if (entry.name != "EffectMain") names.push_back(entry.name);
        return names;
    }
    int32_t RunSetup() {
        instance.journal().Clear();
        return instance.Call(vk::kCmdGlobalSetup);
    }
    int32_t RunSetdown() {
        instance.journal().Clear();
        return instance.Call(vk::kCmdGlobalSetdown);
    }

    Instance instance;
};

using Names = std::vector<std::string>;

// Fixes the exact order and arguments of a clean setup. The suite is released before the luma
// table is made, so it isn't held after setup.
TEST_F(Lifecycle, KnownHostsRegisterTheOnePixelFormatBetweenTheTwoHandles) {
    for (uint32_t appId : {vk::kAppIdHlDn, vk::kAppIdHHdn}) {
        Instance fresh(testsupport::BuiltModule().Entry());
        fresh.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &kPixelFormats);
        fresh.In().appId = appId;
        ASSERT_EQ(fresh.Call(vk::kCmdGlobalSetup), vk::kErrNone);
        std::vector<std::string> calls;
        for (const auto& entry : fresh.journal().Entries())
            if (entry.name != "EffectMain") calls.push_back(entry.ToString());
        EXPECT_EQ(calls, (Names{"OpenStringTable(ptr, 4321) -> 0", "NewHandle(16) -> 1",
                                "Acquire(\"PF Pixel Format Suite\", 1) -> 0", "ClearPixelFormats() -> 0",
                                "AddPixelFormat(0x61726762) -> 0", "Release(\"PF Pixel Format Suite\", 1) -> 0",
                                "NewHandle(768) -> 1"}))
            << hostsim::ArgFourCc(appId);
        // An exact match, so the flag that asks the host to show a message must not be set.
        EXPECT_EQ(fresh.Out().outFlags, vk::kOutFlagsGlobal);
        EXPECT_EQ(fresh.Out().version, vk::kModuleVersion);
        EXPECT_NE(fresh.In().globalData, nullptr);
        EXPECT_EQ(fresh.In().globalData, fresh.Out().globalData);
        EXPECT_EQ(fresh.balance().suites, 0);

        // Without this the setup calls would be listed again among those of setdown.
        fresh.journal().Clear();
        EXPECT_EQ(fresh.Call(vk::kCmdGlobalSetdown), vk::kErrNone);
        calls.clear();
        for (const auto& entry : fresh.journal().Entries())
            if (entry.name != "EffectMain") calls.push_back(entry.name);
        // The luma table's handle goes first, then the string table, and the block last, since the
        // block holds what is needed to find the others.
        EXPECT_EQ(calls, (Names{"DisposeHandle", "CloseStringTable", "DisposeHandle"}));
        EXPECT_EQ(fresh.In().globalData, nullptr);
        EXPECT_EQ(fresh.Out().globalData, nullptr);
        EXPECT_EQ(fresh.balance().Leftovers(), "");
    }
}

TEST_F(Lifecycle, OtherHostsGetNoPixelFormatAndNoMessage) {
    // The lower-case code and 0 count as unknown hosts like any other code.
    for (uint32_t appId : {vk::FourCc("XXXX"), vk::FourCc("hldn"), 0u}) {
        Instance fresh(testsupport::BuiltModule().Entry());
        fresh.In().appId = appId;
        ASSERT_EQ(fresh.Call(vk::kCmdGlobalSetup), vk::kErrNone);
        // The suite isn't even asked for, so its absence can't cause a message here.
        EXPECT_EQ(fresh.journal().Count("Acquire"), 0u) << hostsim::ArgFourCc(appId);
        // The block and the luma table are still made; only the pixel format step is skipped.
        EXPECT_EQ(fresh.journal().Count("NewHandle"), 2u);
        EXPECT_EQ(fresh.Out().outFlags, vk::kOutFlagsGlobal);
        EXPECT_EQ(fresh.Message(), "");
        fresh.Call(vk::kCmdGlobalSetdown);
        EXPECT_EQ(fresh.balance().Leftovers(), "");
    }
}

TEST_F(Lifecycle, AKnownHostWithoutTheSuiteStillSetsUpAndKeepsTheMessage) {
    // Three ways to end up without a usable suite: it isn't there, it is offered but comes back
    // null, or there is no broker to ask.
    enum class Lack { missing, nulled, noBroker };
    for (Lack lack : {Lack::missing, Lack::nulled, Lack::noBroker}) {
        Instance fresh(testsupport::BuiltModule().Entry());
        if (lack == Lack::missing) fresh.faults().MissingSuite(vk::kPixelFormatSuiteName);
        if (lack == Lack::nulled) {
            fresh.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &kPixelFormats);
            fresh.faults().NullSuite(vk::kPixelFormatSuiteName);
        }
        if (lack == Lack::noBroker) fresh.faults().brokerAbsent = true;
        // appId is left at the instance's default, which the module treats as a known host.
        EXPECT_EQ(fresh.Call(vk::kCmdGlobalSetup), vk::kErrNone) << int(lack);
        EXPECT_EQ(fresh.Out().outFlags, vk::kOutFlagsGlobal | vk::kOutFlagShowMessage);
        EXPECT_EQ(fresh.Message(), kAcquireFailed);
        // Nothing was acquired, so a release here would upset the balance.
        EXPECT_EQ(fresh.journal().Count("Release"), 0u);
        EXPECT_EQ(fresh.journal().Count("AddPixelFormat"), 0u);
        // The last handle asked for is the luma table's, which shows that setup went on after the
        // failure.
        EXPECT_EQ(fresh.journal().Find("NewHandle").back().args.at(0), "768");
        fresh.Call(vk::kCmdGlobalSetdown);
        EXPECT_EQ(fresh.balance().Leftovers(), "");
    }
}

TEST_F(Lifecycle, FailingPixelFormatCallsAreIgnored) {
    // The host's own suite, each of its calls and the release answering 7.
    Instance fresh(testsupport::BuiltModule().Entry());
    for (const char* service : {"ClearPixelFormats", "AddPixelFormat", "Release"}) fresh.faults().FailCall(service, 1, 7);
    EXPECT_EQ(fresh.Call(vk::kCmdGlobalSetup), vk::kErrNone);
    std::vector<std::string> calls;
    for (const auto& entry : fresh.journal().Entries())
        if (entry.name != "EffectMain") calls.push_back(entry.name);
    // The same sequence as in a clean setup: an error from one suite call doesn't skip the next
    // one, nor the release.
    EXPECT_EQ(calls, (Names{"OpenStringTable", "NewHandle", "Acquire", "ClearPixelFormats", "AddPixelFormat",
                            "Release", "NewHandle"}));
    EXPECT_EQ(fresh.Out().outFlags, vk::kOutFlagsGlobal);
    EXPECT_EQ(fresh.Message(), "");
    // Must stop the test when null, as the next check reads through this handle.
    ASSERT_NE(fresh.In().globalData, nullptr);
    EXPECT_NE(*static_cast<vk::Handle*>(*fresh.In().globalData), nullptr) << "the luma table is made all the same";
    EXPECT_EQ(fresh.Call(vk::kCmdGlobalSetdown), vk::kErrNone);
    EXPECT_EQ(fresh.balance().Leftovers(), "");
}

TEST_F(Lifecycle, FailingToOpenTheTableOrGetTheBlockLeavesNoBlock) {
    struct Case {
        const char* what;
        bool failOpen;
        bool nullRef;
        int32_t expected;
        Names calls;
    };
    // CloseStringTable depends on the reference, not on the result of the open: a reference left
    // behind by a failed open is still closed, a null one is not. When the block can't be made the
    // table is already open, so it is closed too. CopyText comes last, with the message.
    const Case cases[] = {
        {"open fails, reference left", true, false, 7, {"OpenStringTable", "CloseStringTable", "CopyText"}},
        {"open fails, reference null", true, true, 7, {"OpenStringTable", "CopyText"}},
        {"no 16-byte handle", false, false, vk::kErrOutOfMemory,
         {"OpenStringTable", "NewHandle", "CloseStringTable", "CopyText"}},
    };
    for (const Case& c : cases) {
        Instance fresh(testsupport::BuiltModule().Entry());
        if (c.failOpen) fresh.faults().FailCall("OpenStringTable", 1, 7);
        fresh.strings().nullRefOnOpenFailure = c.nullRef;
        if (!c.failOpen) fresh.faults().FailSize("NewHandle", 16, 1);
        // A block of an earlier load, which a failed setup must not overwrite.
        void* earlierBlock = nullptr;
        // Points at a local variable rather than a handle from the host, so it serves only to show
        // whether globalData was touched.
        const vk::Handle earlier = &earlierBlock;
        fresh.In().globalData = earlier;
        fresh.Out().globalData = earlier;
        // An arbitrary mark: a setup that fails this early must leave the version unwritten.
        fresh.Out().version = 0x1234;
        EXPECT_EQ(fresh.Call(vk::kCmdGlobalSetup), c.expected) << c.what;
        std::vector<std::string> calls;
        for (const auto& entry : fresh.journal().Entries())
            if (entry.name != "EffectMain") calls.push_back(entry.name);
        EXPECT_EQ(calls, c.calls) << c.what;
        // The message flag stands alone; the module's global flags are not reported on this path.
        EXPECT_EQ(fresh.Out().outFlags, vk::kOutFlagShowMessage) << c.what;
        EXPECT_EQ(fresh.Message(), kSetupFailed) << c.what;
        EXPECT_EQ(fresh.Out().version, 0x1234u) << c.what;
        EXPECT_EQ(fresh.In().globalData, earlier) << c.what;
        EXPECT_EQ(fresh.Out().globalData, earlier) << c.what;
        fresh.In().globalData = nullptr;
        fresh.Out().globalData = nullptr;
        EXPECT_EQ(fresh.Call(vk::kCmdGlobalSetdown), vk::kErrNone);
        EXPECT_EQ(fresh.balance().Leftovers(), "") << c.what;
    }
}

// Failing at the last step differs from failing earlier: the error is returned, but the flags are
// set, no message is shown and the block stays in globalData. Setdown needs that block to close
// the string table.
TEST_F(Lifecycle, NoLumaHandleLeavesAPartialBlockThatSetdownReleases) {
    instance.faults().FailSize("NewHandle", 768, 1);
    EXPECT_EQ(RunSetup(), vk::kErrOutOfMemory);
    EXPECT_EQ(instance.Out().outFlags, vk::kOutFlagsGlobal);
    EXPECT_EQ(instance.Message(), "");
    ASSERT_NE(instance.In().globalData, nullptr);
    EXPECT_EQ(instance.Out().globalData, instance.In().globalData);
    // The block's first field, the luma table's handle, stays null.
    EXPECT_EQ(*static_cast<vk::Handle*>(*instance.In().globalData), nullptr);

    EXPECT_EQ(RunSetdown(), vk::kErrNone);
    // One DisposeHandle, for the block; the null luma handle is skipped.
    EXPECT_EQ(Calls(), (Names{"CloseStringTable", "DisposeHandle"}));
    EXPECT_EQ(instance.In().globalData, nullptr);
    EXPECT_EQ(instance.balance().Leftovers(), "");
}

// No setup has run, so globalData is null and setdown has to succeed without touching the host.
TEST_F(Lifecycle, SetdownWithoutABlockCallsNothing) {
    EXPECT_EQ(RunSetdown(), vk::kErrNone);
    EXPECT_EQ(Calls(), Names{});
}

TEST_F(Lifecycle, TheLumaTableIsBuiltInItsHandle) {
    ASSERT_EQ(RunSetup(), vk::kErrNone);
    // Two steps: the handle leads to the block, and the block's first field is itself a handle,
    // the luma table's.
    const vk::Handle luma = *static_cast<vk::Handle*>(*instance.Out().globalData);
    ASSERT_NE(luma, nullptr);
    // The host's own record of the size; at() throws if the handle is not a live one.
    ASSERT_EQ(instance.handles().Live().at(luma), 768u);
    const auto* table = static_cast<const uint8_t*>(*luma);
    // The first and last entry of each segment: black sums to 0 and white to 76 + 150 + 29 = 255.
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[256], 0);
    EXPECT_EQ(table[512], 0);
    EXPECT_EQ(table[255], 76);
    EXPECT_EQ(table[511], 150);
    EXPECT_EQ(table[767], 29);
    RunSetdown();
}

TEST_F(Lifecycle, TheHostReadsFourTextRowsAndATerminator) {
    ASSERT_EQ(RunSetup(), vk::kErrNone);
    // The host refuses a table whose last counted row is not a terminator,
    // so four text rows mean a count of 5.
    const auto& rows = instance.strings().TableRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "0000");
    EXPECT_EQ(rows[0].defaultText.rfind("VarnelKey...^n", 0), 0u) << rows[0].defaultText;
    // Skips the 14 characters of the prefix checked above: 9 for the name, 3 dots and the two of
    // the line break mark.
    const std::string notice = rows[0].defaultText.substr(14);
    EXPECT_FALSE(notice.empty());
    EXPECT_EQ(notice.find("^n"), std::string::npos) << "the notice is one line";
    EXPECT_EQ(rows[1].key, "$$$/Orrery/KVFilters/KVVarnelKey/kStrMethodLabelText=Composite using");
    // The bar separates the popup's two choices, so their order in this string is the order of the
    // menu.
    EXPECT_EQ(rows[2].key, "$$$/Orrery/KVFilters/KVVarnelKey/kStrMethodPopupText=Matte Alpha|Matte Luma");
    EXPECT_EQ(rows[3].key, "$$$/Orrery/KVFilters/KVVarnelKey/kStrReverseLabelText=Reverse");
    // The table stays open between setup and setdown, which is the one to close it.
    EXPECT_EQ(instance.strings().OpenTables(), 1);
    RunSetdown();
    EXPECT_EQ(instance.strings().OpenTables(), 0);
}

}  // namespace
