// GIF through stb_image, for builds without giflib. stb is handed a copy
// whose background index is 0, so that it leaves the screen outside the
// frame transparent; the host then paints the background itself (stb would
// paint it with red and blue exchanged).
#include "hostsim/codecs/gif_layout.h"
#include "hostsim/codecs/stb_read.h"

namespace hostsim::codecs {

Image ReadGifWithStb(Bytes bytes) {
    const GifLayout layout = WalkGif(bytes);
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    copy[11] = 0;
    Image picture = StbRead8(copy, "GIF");
    if (picture.width != layout.screenWidth || picture.height != layout.screenHeight) {
        Refuse("GIF picture is damaged: its size changed while decoding");
    }
    FillGifBackground(layout, &picture);
    return picture;
}

}  // namespace hostsim::codecs
