// Acquiring and releasing host suites, seen from the host: the calls the
// module makes, what it answers and the message it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "module/support/host_suite.h"

namespace {

constexpr const char* kName = vk::kPixelFormatSuiteName;
constexpr int32_t kVersion = vk::kPixelFormatSuiteVersion;
constexpr uint32_t kEarlierFlags = vk::kOutFlagsGlobal;  // set before the command; must survive
const std::string kAcquireText = "Not able to acquire KVFX Suite.";
const std::string kReleaseText = "Not able to release KVFX Suite.";

// The command body the test entry runs inside Instance::Call.
thread_local std::function<int32_t(vk::InData*, vk::OutData*)> tBody;
int32_t TestEntry(int32_t, vk::InData* in, vk::OutData* out, vk::ParamDef**, vk::EffectWorld*, void*) {
    return tBody(in, out);
}

const vk::PixelFormatSuite1 kTable{};
int sentinelTarget = 0;
const void* const kSentinel = &sentinelTarget;

// A broker that hands out the suite and still answers with an error code.
int32_t AcquireWithError(const char* name, int32_t version, const void** suite) {
    hostsim::CurrentInstance()->journal().Record("Acquire", {hostsim::ArgText(name), hostsim::ArgInt(version)});
    *suite = &kTable;
    return 99;
}
int32_t ReleaseNothing(const char*, int32_t) { return 0; }
vk::BasicSuite kErringBroker{&AcquireWithError, &ReleaseNothing};

enum class Host { Absent, Missing, LeavesNull, Offers, OffersWithError };

struct AcquireCase {
    const char* what;
    Host host;
    const void* preset;  // the caller's pointer before the call
    int32_t result;
    const void* suite;   // the pointer after the call
    std::vector<std::string> calls;
};

class AcquireHostSuiteTest : public ::testing::TestWithParam<AcquireCase> {};

TEST_P(AcquireHostSuiteTest, AnswersAndMessage) {
    const AcquireCase& c = GetParam();
    hostsim::Instance instance(&TestEntry);
    switch (c.host) {
        case Host::Absent: instance.faults().brokerAbsent = true; break;
        case Host::Missing: instance.faults().MissingSuite(kName); break;
        case Host::LeavesNull: instance.faults().NullSuite(kName); break;
        case Host::Offers: instance.broker().Offer(kName, kVersion, &kTable); break;
        case Host::OffersWithError: break;
    }
    instance.Out().outFlags = kEarlierFlags;
    const void* suite = c.preset;
    tBody = [&](vk::InData* in, vk::OutData* out) {
        if (c.host == Host::OffersWithError) in->basicSuite = &kErringBroker;
        return vk::AcquireHostSuite(in, out, kName, kVersion, &suite);
    };
    EXPECT_EQ(instance.Call(1), c.result);
    EXPECT_EQ(suite, c.suite);
    EXPECT_EQ(instance.journal().Names(), c.calls) << instance.journal().Dump();

    for (const auto& acquire : instance.journal().Find("Acquire"))
        EXPECT_EQ(acquire.args, (std::vector<std::string>{"\"PF Pixel Format Suite\"", "1"}));
    if (c.result == vk::kErrNone) {
        EXPECT_EQ(instance.Out().outFlags, kEarlierFlags);
        EXPECT_EQ(instance.Message(), "");
    } else {
        EXPECT_EQ(instance.Out().outFlags, kEarlierFlags | vk::kOutFlagShowMessage);
        EXPECT_EQ(instance.Message(), kAcquireText);
        // The text is handed over as the format itself.
        EXPECT_EQ(instance.journal().Find("FormatText").at(0).args.at(0), "\"" + kAcquireText + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcquireHostSuiteTest,
    ::testing::Values(
        // Without a broker nothing but FormatText is called and the pointer is not written.
        AcquireCase{"no broker", Host::Absent, kSentinel, vk::kErrSuiteUnavailable, kSentinel,
                    {"EffectMain", "FormatText"}},
        AcquireCase{"suite missing", Host::Missing, nullptr, vk::kErrSuiteUnavailable, nullptr,
                    {"EffectMain", "Acquire", "FormatText"}},
        // Acquire answers 0 but leaves the pointer null: only the pointer counts.
        AcquireCase{"pointer left null", Host::LeavesNull, nullptr, vk::kErrSuiteUnavailable, nullptr,
                    {"EffectMain", "Acquire", "FormatText"}},
        AcquireCase{"offered", Host::Offers, nullptr, vk::kErrNone, &kTable, {"EffectMain", "Acquire"}},
        // Acquire sets the pointer and answers an error: the acquisition counts.
        AcquireCase{"offered with an error code", Host::OffersWithError, nullptr, vk::kErrNone, &kTable,
                    {"EffectMain", "Acquire"}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ReleaseHostSuite, ReleasesWhatWasAcquiredAndIgnoresTheAnswer) {
    hostsim::Instance instance(&TestEntry);
    instance.broker().Offer(kName, kVersion, &kTable);
    instance.faults().FailCall("Release", 0, 7);  // the module does not read Release's result
    int32_t acquired = -1;
    int32_t released = -1;
    tBody = [&](vk::InData* in, vk::OutData* out) {
        const vk::PixelFormatSuite1* suite = nullptr;
        acquired = vk::AcquireHostSuite(in, out, kName, kVersion, &suite);
        released = vk::ReleaseHostSuite(in, out, kName, kVersion);
        return 0;
    };
    instance.Call(1);
    EXPECT_EQ(acquired, vk::kErrNone);
    EXPECT_EQ(released, vk::kErrNone);
    EXPECT_EQ(instance.journal().Names(), (std::vector<std::string>{"EffectMain", "Acquire", "Release"}));
    EXPECT_EQ(instance.journal().Find("Release").at(0).args,
              (std::vector<std::string>{"\"PF Pixel Format Suite\"", "1"}));
    EXPECT_EQ(instance.Message(), "");
    EXPECT_EQ(instance.balance().Leftovers(), "");
}

TEST(ReleaseHostSuite, WithoutBrokerShowsTheReleaseTextOverAnEarlierOne) {
    hostsim::Instance instance(&TestEntry);
    instance.faults().brokerAbsent = true;
    instance.Out().outFlags = kEarlierFlags;
    int32_t released = -1;
    tBody = [&](vk::InData* in, vk::OutData* out) {
        const void* suite = nullptr;
        vk::AcquireHostSuite(in, out, kName, kVersion, &suite);
        released = vk::ReleaseHostSuite(in, out, kName, kVersion);
        return 0;
    };
    EXPECT_EQ(instance.Call(1), vk::kErrNone);
    EXPECT_EQ(released, vk::kErrSuiteUnavailable);
    EXPECT_EQ(instance.journal().Names(), (std::vector<std::string>{"EffectMain", "FormatText", "FormatText"}));
    // Each message starts at the beginning of returnMessage.
    EXPECT_EQ(instance.Message(), kReleaseText);
    EXPECT_EQ(instance.Out().outFlags, kEarlierFlags | vk::kOutFlagShowMessage);
}

}  // namespace
