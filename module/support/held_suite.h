// A host suite held for the length of a scope: acquired on construction
// through AcquireHostSuite, released on destruction through ReleaseHostSuite
// only when the acquisition succeeded, so that every path out of a handler,
// an exception's included, gives back exactly what it got.
#pragma once

#include "module/host/contract.h"
#include "module/support/host_suite.h"

namespace vk {

// The name and version under which the module asks for each suite it uses;
// acquisition and release always name the same pair.
struct SuiteId {
    const char* name;
    int32_t version;  // 0 only for a suite without a name here
};
template <typename Suite>
inline constexpr SuiteId kSuiteId{nullptr, 0};
template <>
inline constexpr SuiteId kSuiteId<PixelFormatSuite1>{kPixelFormatSuiteName, kPixelFormatSuiteVersion};
template <>
inline constexpr SuiteId kSuiteId<MediaRenderingSuite1>{kMediaRenderingSuiteName, kMediaRenderingSuiteVersion};
template <>
inline constexpr SuiteId kSuiteId<FileRegistrationSuite1>{kFileRegistrationSuiteName, kFileRegistrationSuiteVersion};
template <>
inline constexpr SuiteId kSuiteId<HaldenFileSuite2>{kHaldenFileSuiteName, kHaldenFileSuiteVersion};

template <typename Suite>
class HeldSuite {
    static_assert(kSuiteId<Suite>.version != 0, "a suite the module has no name for");

public:
    // A failed acquisition leaves AcquireHostSuite's message in out.
    HeldSuite(InData* in, OutData* out) : in_(in), out_(out) {
        error_ = AcquireHostSuite(in_, out_, kSuiteId<Suite>.name, kSuiteId<Suite>.version, &suite_);
        if (error_ != kErrNone) suite_ = nullptr;
    }
    ~HeldSuite() {
        if (suite_ != nullptr) (void)ReleaseHostSuite(in_, out_, kSuiteId<Suite>.name, kSuiteId<Suite>.version);
    }
    HeldSuite(const HeldSuite&) = delete;
    HeldSuite& operator=(const HeldSuite&) = delete;

    // Null when the host did not hand the suite out.
    const Suite* get() const { return suite_; }
    const Suite* operator->() const { return suite_; }
    explicit operator bool() const { return suite_ != nullptr; }

    // What the acquisition returned: kErrNone when the suite is held.
    int32_t Error() const { return error_; }

private:
    InData* in_;
    OutData* out_;
    const Suite* suite_ = nullptr;
    int32_t error_ = kErrNone;
};

}  // namespace vk
