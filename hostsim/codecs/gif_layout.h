// A GIF's screen and its first frame, read from the blocks without decoding
// the raster; and how the host composes that first frame.
#pragma once

#include <array>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {

struct GifLayout {
    uint32_t screenWidth = 0, screenHeight = 0;
    uint8_t background = 0;           // index into the global colour table
    bool hasGlobalTable = false;
    std::array<uint8_t, 3 * 256> globalTable{};  // entries past its size are black
    uint32_t left = 0, top = 0, width = 0, height = 0;  // the first frame
};

// Refuses a file without a frame, with a frame outside the screen or a
// frame without a colour table.
GifLayout WalkGif(Bytes bytes);

// The first frame is drawn over a transparent screen; transparent pixels of
// the frame leave it transparent. When the background index is not 0, the
// screen outside the frame takes the background colour, opaque.
void FillGifBackground(const GifLayout& layout, Image* picture);

}  // namespace hostsim::codecs
