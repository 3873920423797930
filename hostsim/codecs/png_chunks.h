// Walking a PNG's chunks without decoding them: its size and pixel aspect,
// and a checked copy for a decoder that does not check chunks itself.
#pragma once

#include <vector>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {

struct PngHeader {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colourType = 0, interlace = 0;
};

// The IHDR chunk, checked for its fields' allowed values and the host's size limits.
PngHeader ReadPngHeader(Bytes bytes);

// The file's chunks, each checked for its length and CRC: critical chunks
// whose CRC fails refuse the file, ancillary ones are dropped, as are IDAT
// chunks of no bytes; the copy ends in IEND (added when the file lacks it).
std::vector<uint8_t> CheckedPngChunks(Bytes bytes);

}  // namespace hostsim::codecs
