// One of the host's readers of outside input fed any bytes (named when
// building: VARNEL_HOST_TARGET). Seeds: fuzz/corpus/<target>/.
#include <cstddef>
#include <cstdint>

#include "fuzz/host_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzentry::RunHostTarget(VARNEL_HOST_TARGET, std::span<const uint8_t>(data, size));
    return 0;
}
