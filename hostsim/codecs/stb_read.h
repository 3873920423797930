// stb_image behind the host's guards: it is asked only for a format the
// host has recognised and checked, and only for the depth its loader truly
// returns for that format.
#pragma once

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {

// Size through stb's header reader; refused beyond the host's limits.
ImageInfo StbInfo(Bytes bytes, const char* format);
// Eight bits a channel, RGBA.
Image StbRead8(Bytes bytes, const char* format);
// Sixteen bits a channel, narrowed with rounding; only for PNG and raw PSD.
Image StbRead16(Bytes bytes, const char* format);

}  // namespace hostsim::codecs
