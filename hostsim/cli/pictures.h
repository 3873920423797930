// Pictures in and out of varnel-host: the one place that knows which
// formats the host reads and writes, so every command decodes and encodes
// alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"

namespace varnelhost {

// Whether the host writes the format an output name asks for by its
// extension; when not, *why says so in a few words.
bool CanWritePicture(const std::string& utf8Path, std::string* why);
// The picture encoded in the format utf8Path's extension names (PNG for "-").
std::vector<uint8_t> EncodePicture(const std::string& utf8PathForFormat, const hostsim::Image& picture);
// A picture file decoded, more than 8 bits a channel narrowed with rounding
// (Image::narrowed set). Throws CommandFailure (kExitInput): "PATH: reason".
hostsim::Image DecodePictureFile(const std::string& utf8Path);

}  // namespace varnelhost
