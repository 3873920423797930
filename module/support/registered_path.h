// The path the host's file registration holds under "Varnel", copied over the
// stored one: the one rule for every handler that refreshes the matte path.
#pragma once

#include "module/host/contract.h"
#include "module/support/path_block.h"

namespace vk {

// What becomes of a registered text that does not end within the 260-byte
// buffer: it is never stored; the dialog tells the user, render says nothing.
enum class UnendedRegistration { Ignore, Tell };

// Asks the file registration suite for the path registered under "Varnel"
// and, when the host answers kErrNone with a text that ends within the
// buffer, copies that text and its NUL over the block's. Anything else leaves
// the block as it was; a missing suite leaves AcquireHostSuite's message in
// out. The parameter's change flags are never touched.
void RefreshFromRegistration(InData* in, OutData* out, PathBlock& block, UnendedRegistration unended);

}  // namespace vk
