/*
 * Checks a GIF's structure up to its first frame and paints the screen around that frame. The
 * signature test guards the size reading, which in turn guards the block walk, so each step may
 * rely on the bytes the one before it checked. The walk yields a layout with the frame inside the
 * screen, and the decoders use it to check their result and then to fill the background.
 */
#include "hostsim/codecs/gif_layout.h"

#include <cstring>

namespace hostsim::codecs {

bool SniffGif(Bytes bytes) {
    return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') &&
           bytes[5] == 'a';
}

ImageInfo GifInfo(Bytes bytes) {
    if (!SniffGif(bytes)) Refuse("GIF picture is damaged: no GIF signature");
    if (bytes.size() < 10) Refuse("GIF picture is truncated: its screen descriptor is incomplete");
    CheckSize(ReadLe16(&bytes[6]), ReadLe16(&bytes[8]));
    return SizeInfo(ReadLe16(&bytes[6]), ReadLe16(&bytes[8]));
}

GifLayout WalkGif(Bytes bytes) {
    const ImageInfo info = GifInfo(bytes);
    if (bytes.size() < 13) Refuse("GIF picture is truncated: its screen descriptor is incomplete");
    GifLayout layout;
    layout.screenWidth = info.width;
    layout.screenHeight = info.height;
    const uint8_t flags = bytes[10];
    layout.background = bytes[11];
    size_t at = 13;
    // `at` never exceeds the size, because each advance follows a need() for as many bytes; the
    // subtraction therefore cannot wrap.
    auto need = [&](size_t n) {
        if (bytes.size() - at < n) Refuse("GIF picture is truncated: it ends before its first frame");
    };
    if ((flags & 0x80) != 0) {
        // The low three bits give the table size: 1 means 4 colours or 12 bytes, and 7 means 256
        // colours or 768 bytes, which just fills globalTable.
        const size_t size = size_t{3} << ((flags & 7) + 1);
        need(size);
        std::memcpy(layout.globalTable.data(), &bytes[at], size);
        layout.hasGlobalTable = true;
        at += size;
    }
    for (;;) {
        need(1);
        const uint8_t tag = bytes[at++];
        if (tag == 0x21) {
            need(1);
            ++at;  // the extension's label
            // Extension data is a chain of sub-blocks, each led by its length, and a length of 0
            // ends it. Skipping by length keeps data bytes from being taken for block tags.
            for (;;) {
                need(1);
                const size_t length = bytes[at++];
                if (length == 0) break;
                need(length);
                at += length;
            }
        } else if (tag == 0x2C) {
            need(9);
            layout.left = ReadLe16(&bytes[at]);
            layout.top = ReadLe16(&bytes[at + 2]);
            layout.width = ReadLe16(&bytes[at + 4]);
            layout.height = ReadLe16(&bytes[at + 6]);
            const uint8_t local = bytes[at + 8];
            // The sums are 32-bit and their terms 16-bit, so they cannot overflow. A frame that
            // touches the edge passes: left 2 and width 8 fit a screen 10 wide.
            if (layout.left + layout.width > layout.screenWidth || layout.top + layout.height > layout.screenHeight) {
                Refuse("GIF picture is damaged: its first frame lies outside its screen");
            }
            if ((local & 0x80) == 0 && !layout.hasGlobalTable) Refuse("GIF picture is damaged: it has no colour table");
            at += 9;
            // The frame's own colour table and its code size must be there;
            // a raster that ends early leaves its last rows transparent.
            need(1 + ((local & 0x80) != 0 ? size_t{3} << ((local & 7) + 1) : 0));
            return layout;
        } else if (tag == 0x3B) {
            Refuse("GIF picture is damaged: it holds no frame");
        } else {
            Refuse("GIF picture is damaged: unknown block " + std::to_string(tag));
        }
    }
}

void FillGifBackground(const GifLayout& layout, Image* picture) {
    if (layout.background == 0) return;
    // An index of 255 reads bytes 765 to 767, still inside the array. Without a global table the
    // entries are all zero, so the fill is opaque black.
    const uint8_t* colour = &layout.globalTable[size_t{layout.background} * 3];
    for (uint32_t y = 0; y < picture->height; ++y) {
        const bool rowInFrame = y >= layout.top && y < layout.top + layout.height;
        for (uint32_t x = 0; x < picture->width; ++x) {
            // Pixels inside the frame are left alone even where transparent, so what the decoder
            // drew there stands.
            if (rowInFrame && x >= layout.left && x < layout.left + layout.width) continue;
            uint8_t* p = &picture->rgba[(size_t{y} * picture->width + x) * 4];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
    }
}

}  // namespace hostsim::codecs
