// A host suite held for the length of a scope: acquired on construction,
// released on destruction only when the acquisition succeeded, so that an
// exception on the way out still gives it back.
#pragma once

#include "module/entry/host_suite.h"

namespace vk {

template <typename Suite>
class HeldSuite {
public:
    HeldSuite(InData* in, OutData* out, const char* name, int32_t version)
        : in_(in), out_(out), name_(name), version_(version) {
        if (AcquireHostSuite(in_, out_, name_, version_, &suite_) != kErrNone) suite_ = nullptr;
    }
    ~HeldSuite() { Release(); }
    HeldSuite(const HeldSuite&) = delete;
    HeldSuite& operator=(const HeldSuite&) = delete;

    // Null when the host did not hand the suite out.
    const Suite* get() const { return suite_; }
    const Suite* operator->() const { return suite_; }
    explicit operator bool() const { return suite_ != nullptr; }

    // Gives the suite back now; the result of the release is not used.
    void Release() {
        if (suite_ == nullptr) return;
        suite_ = nullptr;
        (void)ReleaseHostSuite(in_, out_, name_, version_);
    }

private:
    InData* in_;
    OutData* out_;
    const char* name_;
    int32_t version_;
    const Suite* suite_ = nullptr;
};

}  // namespace vk
