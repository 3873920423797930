// JPEG through stb_image, for builds without libjpeg: the markers are
// walked first, so that stb never builds a Huffman table from more codes
// than its tables hold, and a file that ends before its end marker is refused.
#include "hostsim/codecs/formats.h"
#include "hostsim/codecs/jpeg_markers.h"
#include "hostsim/codecs/stb_read.h"

namespace hostsim::codecs {

Image ReadJpegWithStb(Bytes bytes) {
    const JpegLayout layout = WalkJpeg(bytes);
    if (!layout.ended) Refuse("JPEG picture is truncated: it ends before its end marker");
    Image picture = StbRead8(bytes, "JPEG");
    if (picture.width != layout.width || picture.height != layout.height) {
        Refuse("JPEG picture is damaged: its frame headers disagree on its size");
    }
    return picture;
}

}  // namespace hostsim::codecs
