// Radiance HDR: recognised so that the refusal names the format, never
// decoded (stb's reader does not stop on a truncated file).
#include <cstring>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {

bool SniffHdr(Bytes bytes) {
    return (bytes.size() >= 11 && std::memcmp(bytes.data(), "#?RADIANCE\n", 11) == 0) ||
           (bytes.size() >= 7 && std::memcmp(bytes.data(), "#?RGBE\n", 7) == 0);
}

ImageInfo RefuseHdrInfo(Bytes) { Refuse("Radiance HDR pictures are not read by this host"); }
Image RefuseHdr(Bytes) { Refuse("Radiance HDR pictures are not read by this host"); }

}  // namespace hostsim::codecs
