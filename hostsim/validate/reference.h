// The key as the documents define it, computed independently of any module:
// the fitting rule, the matte's placement in the layer, the luma table and
// the value each kernel writes. The validator holds every module's output
// against these.
#pragma once

#include <array>
#include <cstdint>

namespace hostsim::validate::reference {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The fitting rule: the source enlarged by powers of two until a side reaches
// the bounds, then reduced only as far as the bounds demand.
Rect FitRect(const Rect& source, const Rect& bounds);

// The render's ratios: downsample (layer pixels per full-resolution pixel)
// and the layer's pixel aspect.
struct Ratios {
    uint32_t dsXn = 1, dsXd = 1, dsYn = 1, dsYd = 1;
    uint32_t parN = 1, parD = 1;
};

struct Placement {
    // Every division has a non-zero divisor and every product fits 32 bits:
    // the documents define the result (outside that they leave it open).
    bool defined = false;
    // The decoded picture serves as the matte unchanged.
    bool identity = false;
    // Where the whole picture lands in a layer-sized matte cleared to transparent.
    Rect destination;
};

Placement PlaceMatte(uint32_t layerW, uint32_t layerH, const Ratios& ratios, uint32_t picW, uint32_t picH,
                     uint32_t picParN, uint32_t picParD);

// Red, green and blue contributions, 256 entries each.
using LumaTable = std::array<uint8_t, 768>;
const LumaTable& Luma();

// Whether a method popup value selects the luma kernel (above the first entry).
bool SelectsLuma(int32_t method);
// The alpha a kernel writes for a matte pixel in the host's layout (alpha,
// red, green, blue).
uint8_t KeyAlpha(const uint8_t* argb, bool luma, bool reverse);

}  // namespace hostsim::validate::reference
