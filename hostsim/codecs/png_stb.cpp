// PNG through stb_image, for builds without libpng: the chunks are checked
// first (lengths, CRCs, empty IDATs dropped), and sixteen-bit pictures are
// asked for at sixteen bits, the one depth stb's PNG loader returns whole.
#include "hostsim/codecs/formats.h"
#include "hostsim/codecs/png_chunks.h"
#include "hostsim/codecs/stb_read.h"

namespace hostsim::codecs {

Image ReadPngWithStb(Bytes bytes) {
    const PngHeader header = ReadPngHeader(bytes);
    const ImageInfo info = PngInfo(bytes);
    const std::vector<uint8_t> checked = CheckedPngChunks(bytes);
    Image picture = header.depth == 16 ? StbRead16(checked, "PNG") : StbRead8(checked, "PNG");
    picture.parNum = info.parNum;
    picture.parDen = info.parDen;
    return picture;
}

}  // namespace hostsim::codecs
