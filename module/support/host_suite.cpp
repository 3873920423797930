/*
 * Gets named suites from the host's basic suite and gives them back, and reports a missing basic
 * suite or a suite pointer left null with one fixed message and kErrSuiteUnavailable.
 */
#include "module/support/host_suite.h"

namespace vk {

inline constexpr char kAcquireFailedText[] = "Not able to acquire KVFX Suite.";
inline constexpr char kReleaseFailedText[] = "Not able to release KVFX Suite.";

void ShowMessage(InData* in, OutData* out, const char* text) {
    out->outFlags |= kOutFlagShowMessage;
    in->utilCallbacks->formatText(out->returnMessage, text);
}

int32_t AcquireHostSuite(InData* in, OutData* out, const char* name, int32_t version, const void** suite) {
    if (in->basicSuite != nullptr) {
        // Only the pointer counts, not the result.
        (void)in->basicSuite->acquire(name, version, suite);
        // HeldSuite passes its pointer in as null, so a non-null value here is one the host has
        // just written.
        if (*suite != nullptr) {
            return kErrNone;
        }
    }
    ShowMessage(in, out, kAcquireFailedText);
    return kErrSuiteUnavailable;
}

int32_t ReleaseHostSuite(InData* in, OutData* out, const char* name, int32_t version) {
    if (in->basicSuite == nullptr) {
        ShowMessage(in, out, kReleaseFailedText);
        return kErrSuiteUnavailable;
    }
    (void)in->basicSuite->release(name, version);
    return kErrNone;
}

}  // namespace vk
