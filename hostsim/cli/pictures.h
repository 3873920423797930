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
// "-"). Throws CommandFailure (kExitOutput).
std::vector<uint8_t> EncodePicture(const std::string& utf8PathForFormat, const hostsim::Image& picture);
// A picture file decoded; more than 8 bits a channel comes narrowed with
// rounding (Image::narrowed set). Throws CommandFailure (kExitInput): "PATH: reason".
hostsim::Image DecodePictureFile(const std::string& utf8Path);

}  // namespace varnelhost
