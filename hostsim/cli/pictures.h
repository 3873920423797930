// Pictures in and out of varnel-host, through the host's codec table: the
// format of an output follows its extension, an input's its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"

namespace varnelhost {

// Throws CommandFailure (bad arguments), one line naming the option, when
// the host writes no format with the output's extension ("-" is PNG).
void CheckWritable(const std::string& option, const std::string& utf8Path);
// The picture encoded in the format utf8Path's extension names (PNG for
// "-"), from its pixels in either order. threads: how many threads the one
// picture's compression may use, 0 for as many as help; a caller encoding
// many pictures at once on its own workers passes 1. Throws CommandFailure
// (kExitOutput).
std::vector<uint8_t> EncodePicture(const std::string& utf8PathForFormat, const hostsim::Image& picture,
                                   unsigned threads = 0);
// A picture file decoded into the pixel order asked for; more than 8 bits a
// channel comes narrowed with rounding (Image::narrowed set). Throws
// CommandFailure (kExitInput): "PATH: reason".
hostsim::Image DecodePictureFile(const std::string& utf8Path,
                                 hostsim::PixelOrder order = hostsim::PixelOrder::Rgba);

}  // namespace varnelhost
