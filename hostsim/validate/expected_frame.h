// What a rendered frame must hold: the matte as the module should see it
// (layer-sized, in the host's alpha-first layout, rows as the host stores
// them) and the frame the documents then give, pixel by pixel, with the
// pixels where the host's resampling decides the value marked as free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"
#include "hostsim/codecs/pixel_order.h"
#include "hostsim/validate/reference.h"

namespace hostsim::validate {

// A matte picture the validator makes for a case.
struct MatteDesign {
    enum class Kind { Solid, Quadrants, Noise };
    Kind kind = Kind::Solid;
    uint32_t width = 1, height = 1;
    uint32_t parNum = 1, parDen = 1;
    // RGBA: Solid uses the first; Quadrants top left, top right, bottom left, bottom right.
    uint8_t colours[4][4] = {};
    uint64_t seed = 0;  // Noise
};

// Designs of each kind: one colour; the four quadrant colours the checks
// use; noise from a seed.
MatteDesign SolidDesign(uint32_t w, uint32_t h, const uint8_t rgba[4], uint32_t parN = 1, uint32_t parD = 1);
MatteDesign QuadrantDesign(uint32_t w, uint32_t h, uint32_t parN = 1, uint32_t parD = 1);
MatteDesign NoiseDesign(uint32_t w, uint32_t h, uint64_t seed, uint32_t parN = 1, uint32_t parD = 1);

// The picture as its file holds it: RGBA, rows top first.
Image MattePicture(const MatteDesign& design);

// A layer-sized matte: alpha, red, green, blue a pixel, world rows in order;
// known says which pixels hold exactly this value.
struct MatteWorld {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> argb;
    std::vector<uint8_t> known;
};

// The decoded picture as the host stores it (its last row first), used
// unchanged as the matte.
MatteWorld DecodedMatte(const Image& picture);
// The picture scaled into dest of a layer-sized matte cleared to transparent
// black. cleared: false when the clearing fill failed (the rest is then free);
// copied: false when the scaled copy failed (nothing lands).
MatteWorld FittedMatte(const MatteDesign& design, uint32_t layerW, uint32_t layerH, const reference::Rect& dest,
                       bool cleared = true, bool copied = true);

// What the documents give for a frame.
enum class FrameKind {
    Copied,     // the layer, every byte
    Black,      // opaque black
    Keyed,      // the layer's colour, alpha from the matte
    Untouched,  // what the output held before
};
const char* FrameKindName(FrameKind kind);

struct ExpectedFrame {
    FrameKind kind = FrameKind::Copied;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;       // the frame, BGRA, rows in order
    std::vector<uint8_t> alphaKnown; // per pixel: 0 where the alpha byte is free
};

// layer and before: BGRA, rows in order, 4 * width bytes a row.
ExpectedFrame Expect(FrameKind kind, uint32_t width, uint32_t height, const std::vector<uint8_t>& layer,
                     const std::vector<uint8_t>& before, const MatteWorld* matte, int32_t method, int32_t reverse);

// Holds the output (rowbytes apart, BGRA) against the expected frame.
// Returns "" when they agree, otherwise one line on the first difference
// and how many pixels differ.
std::string CompareFrame(const ExpectedFrame& expected, const uint8_t* output, int64_t rowbytes);

// A layer whose every byte, alpha included, is drawn from seed (RGBA).
Image NoiseLayer(uint32_t width, uint32_t height, uint64_t seed);


}  // namespace hostsim::validate
