// Walking a JPEG's markers without decoding: the frame size, and the checks
// a decoder that trusts its input needs first.
#pragma once

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {

struct JpegLayout {
    uint32_t width = 0, height = 0;  // from the first frame header
    bool ended = false;              // an end-of-image marker was reached
};

// Refuses a file without a frame header, with a segment running past the
// file's end, with a Huffman table of more than 256 codes or more codes
// than its segment holds, or with a scan that uses a Huffman table the
// file has not defined before it. Sizes are checked against the
// host's limits.
JpegLayout WalkJpeg(Bytes bytes);

}  // namespace hostsim::codecs
