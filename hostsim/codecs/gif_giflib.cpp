// GIF through giflib: the first frame, record by record, so that only the
// screen's own buffer is ever allocated (no frame is read whole).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "hostsim/codecs/gif_layout.h"

namespace hostsim::codecs {
namespace {

// The read position in the caller's bytes. It holds a view, not a copy, and `at` never passes the
// end because ReadBytes clamps each step.
struct Source {
    Bytes bytes;
    size_t at = 0;
};

// giflib calls this for its input. Near the end it returns fewer bytes than asked, which giflib
// takes as a failed read; a negative length copies nothing.
int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(size_t(length < 0 ? 0 : length), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, n);
    source->at += n;
    return int(n);
}

// Lets unique_ptr close the handle on every exit, including the exceptions Refuse throws halfway
// through decoding.
struct Close {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

[[noreturn]] void RefuseGiflib(int code) {
    const char* text = GifErrorString(code);
    Refuse(std::string("GIF picture is damaged: ") + (text != nullptr ? text : "unknown error"));
}

}  // namespace

Image ReadGifWithGiflib(Bytes bytes) {
    // Walking the blocks first refuses bad sizes and frames outside the screen before giflib opens
    // the data.
    const GifLayout layout = WalkGif(bytes);
    // Declared before the handle so that it outlives it: giflib keeps the pointer in UserData.
    Source source{bytes, 0};
    int error = 0;
    std::unique_ptr<GifFileType, Close> gif(DGifOpen(&source, &ReadBytes, &error));
    if (gif == nullptr) RefuseGiflib(error);
    Image picture = Blank(layout.screenWidth, layout.screenHeight);
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) RefuseGiflib(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) Refuse("GIF picture is damaged: it holds no frame");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) RefuseGiflib(gif->Error);
            // giflib puts a sub-block's length in block[0], so the data starts at block[1]. Bit 0
            // of the flags says whether block[4] names a transparent index; a later control block
            // replaces an earlier one, and -1 matches no pixel.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
                transparent = (block[1] & 1) != 0 ? block[4] : -1;
            }
            // The remaining sub-blocks must be read through to the terminator, where block becomes
            // null, before the next record type can be read.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) RefuseGiflib(gif->Error);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) RefuseGiflib(D_GIF_ERR_WRONG_RECORD);
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) RefuseGiflib(gif->Error);
        break;
    }
    const GifImageDesc& frame = gif->Image;
    // The pixel writes below rely on the bounds WalkGif checked, so giflib must have found the
    // very same frame.
    if (uint32_t(frame.Left) != layout.left || uint32_t(frame.Top) != layout.top ||
        uint32_t(frame.Width) != layout.width || uint32_t(frame.Height) != layout.height) {
        Refuse("GIF picture is damaged: its frame is unclear");
    }
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) Refuse("GIF picture is damaged: it has no colour table");
    std::vector<GifPixelType> line(std::max<uint32_t>(layout.width, 1));
    // Interlaced frames store rows in four passes.
    std::vector<uint32_t> order;
    order.reserve(layout.height);
    if (frame.Interlace) {
        // With 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9, so the nth line
        // decoded belongs at order[n].
        static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (uint32_t y = kStart[pass]; y < layout.height; y += kStep[pass]) order.push_back(y);
        }
    } else {
        for (uint32_t y = 0; y < layout.height; ++y) order.push_back(y);
    }
    for (const uint32_t y : order) {
        // A raster that ends early leaves its remaining rows transparent.
        if (layout.width == 0 || DGifGetLine(gif.get(), line.data(), int(layout.width)) == GIF_ERROR) break;
        uint8_t* out = &picture.rgba[((size_t{layout.top} + y) * picture.width + layout.left) * 4];
        for (uint32_t x = 0; x < layout.width; ++x, out += 4) {
            const int index = line[x];
            // A skipped pixel keeps the zeros from Blank and so stays transparent; the second test
            // also keeps the lookup inside a table shorter than 256 colours.
            if (index == transparent || index >= map->ColorCount) continue;
            out[0] = map->Colors[index].Red;
            out[1] = map->Colors[index].Green;
            out[2] = map->Colors[index].Blue;
            out[3] = 255;
        }
    }
    FillGifBackground(layout, &picture);
    return picture;
}

}  // namespace hostsim::codecs
