/*
 * Reads the registered path into a local buffer and stores it only after the call has succeeded
 * and the text has proved to end, so the early returns leave the block alone.
 */
#include "module/support/registered_path.h"

#include <cstring>
#include <string_view>

#include "module/support/held_suite.h"
#include "module/support/host_suite.h"

namespace vk {

void RefreshFromRegistration(InData* in, OutData* out, PathBlock& block, UnendedRegistration unended) {
    const HeldSuite<FileRegistrationSuite1> suite(in, out);
    if (!suite) return;
    char registered[kPathBlockSize] = {};
    const int32_t err = suite->getRegisteredPath(in->effectRef, in->basicSuite, kFileRegistrationKey, registered,
                                                 static_cast<int32_t>(sizeof registered));
    if (err != kErrNone) return;
    // strnlen gives the buffer's size when it meets no NUL: 260 means unended, 259 is the longest
    // text stored.
    const size_t length = strnlen(registered, sizeof registered);
    if (length == sizeof registered) {
        if (unended == UnendedRegistration::Tell) ShowMessage(in, out, kPathTooLongText);
        return;
    }
    // Ends within the buffer, so it fits the block and holds no NUL.
    (void)StorePath(block, std::string_view(registered, length));
}

}  // namespace vk
