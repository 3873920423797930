// A codec-table reader fed any bytes (the reader is named when building:
// VARNEL_CODEC_TARGET). Seeds: fuzz/corpus/<target>/.
#include <cstddef>
#include <cstdint>

#include "fuzz/codec_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzentry::RunCodecTarget(VARNEL_CODEC_TARGET, std::span<const uint8_t>(data, size));
    return 0;
}
