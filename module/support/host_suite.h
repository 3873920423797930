// Acquiring and releasing a named host suite, with the module's one way of
// telling the user when that is not possible.
#pragma once

#include "module/host/contract.h"

namespace vk {

// Sets *suite and returns kErrNone when the host hands out the suite; otherwise
// leaves *suite as it was, shows "Not able to acquire KVFX Suite." and returns
// kErrSuiteUnavailable.
int32_t AcquireHostSuite(InData* in, OutData* out, const char* name, int32_t version, const void** suite);

// Releases a suite acquired with AcquireHostSuite.
int32_t ReleaseHostSuite(InData* in, OutData* out, const char* name, int32_t version);

// Typed convenience over AcquireHostSuite.
template <typename Suite>
int32_t AcquireHostSuite(InData* in, OutData* out, const char* name, int32_t version, const Suite** suite) {
    const void* raw = *suite;
    const int32_t err = AcquireHostSuite(in, out, name, version, &raw);
    *suite = static_cast<const Suite*>(raw);
    return err;
}

// ORs kOutFlagShowMessage into out and writes text as the format of FormatText.
void ShowMessage(InData* in, OutData* out, const char* text);

}  // namespace vk
