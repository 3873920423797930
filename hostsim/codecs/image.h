// A decoded picture as the host holds it between files and worlds.
#pragma once

#include <cstdint>
#include <vector>

#include "hostsim/io/frame_memory.h"

namespace hostsim {

// Largest side and pixel count the host decodes; anything above is refused
// before a pixel buffer is allocated.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t{64} << 20;
// Largest file the host reads into memory.
constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;

// The order of the four bytes of a pixel.
enum class PixelOrder : uint8_t {
    Rgba,  // red, green, blue, alpha
    Bgra,  // blue, green, red, alpha (the rows many hosts hand to effects)
};

// Rows top first, four bytes a pixel in the order `order` names (red, green,
// blue, alpha unless a caller asked for another).
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    FrameBytes rgba;  // the pixels' bytes, in `order`
    uint32_t parNum = 1;  // the pixel aspect ratio the file states, 1/1 otherwise
    uint32_t parDen = 1;
    bool narrowed = false;  // the file held more than 8 bits a channel; rounded to 8
    PixelOrder order = PixelOrder::Rgba;
};

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t parNum = 1;
    uint32_t parDen = 1;
};

}  // namespace hostsim
