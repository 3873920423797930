/*
 * Makes matte pictures, predicts the frame a render should give with them, and compares the real
 * output with that prediction. A MatteDesign becomes a picture in MattePicture. The matte in host
 * layout comes either from DecodedMatte, which reorders a picture, or from FittedMatte, which
 * computes the scaled result straight from the design. Expect joins a layer and a matte into a
 * frame for CompareFrame to check. Values that cannot be predicted carry a zero flag, known in the
 * matte and alphaKnown in the frame, so the comparison skips them.
 */
#include "hostsim/validate/expected_frame.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace hostsim::validate {
namespace {

// Pixels whose resampled value depends on more than one quadrant: within
// the host's filter support (two pixels on the larger side of the scale)
// of a boundary, with one more for rounding.
double Margin(uint32_t source, int64_t destination) {
    // The margin is in source pixels. Shrinking 400 to 100 gives 2 * 4 + 1 = 9; enlarging 100 to
    // 400 gives 2 * 1 + 1 = 3, because the scale is not allowed below 1.
    const double shrink = destination > 0 ? double(source) / double(destination) : 1.0;
    return 2.0 * std::max(1.0, shrink) + 1.0;
}

MatteDesign Design(MatteDesign::Kind kind, uint32_t w, uint32_t h, uint32_t parN, uint32_t parD) {
    MatteDesign d;
    d.kind = kind;
    d.width = w;
    d.height = h;
    d.parNum = parN;
    d.parDen = parD;
    return d;
}

}  // namespace

MatteDesign SolidDesign(uint32_t w, uint32_t h, const uint8_t rgba[4], uint32_t parN, uint32_t parD) {
    MatteDesign d = Design(MatteDesign::Kind::Solid, w, h, parN, parD);
    // Only the first colour is set; it is the one MattePicture and FittedMatte read for a solid
    // design.
    std::copy(rgba, rgba + 4, d.colours[0]);
    return d;
}

MatteDesign QuadrantDesign(uint32_t w, uint32_t h, uint32_t parN, uint32_t parD) {
    MatteDesign d = Design(MatteDesign::Kind::Quadrants, w, h, parN, parD);
    // The four alpha values differ, so a matte that is flipped or mirrored gives a different alpha
    // in each quadrant.
    const uint8_t colours[4][4] = {{250, 10, 20, 200}, {30, 240, 60, 90}, {70, 80, 230, 255}, {128, 128, 128, 9}};
    std::copy(&colours[0][0], &colours[0][0] + 16, &d.colours[0][0]);
    return d;
}

MatteDesign NoiseDesign(uint32_t w, uint32_t h, uint64_t seed, uint32_t parN, uint32_t parD) {
    MatteDesign d = Design(MatteDesign::Kind::Noise, w, h, parN, parD);
    d.seed = seed;
    return d;
}

Image MattePicture(const MatteDesign& d) {
    Image image;
    image.width = d.width;
    image.height = d.height;
    image.parNum = d.parNum;
    image.parDen = d.parDen;
    image.rgba.resize(size_t{4} * d.width * d.height);
    // The standard fixes the output of this engine, so a seed gives the same picture on every
    // platform. One number is drawn per pixel in row order, so changing the loops changes the
    // picture of every seed.
    std::mt19937_64 random(d.seed);
    // The halves round down: a width of 5 puts columns 0 and 1 on the left and 2 to 4 on the
    // right. A width of 1 has no left half.
    const uint32_t qx = d.width / 2, qy = d.height / 2;
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x) {
            uint8_t* p = &image.rgba[(size_t{y} * d.width + x) * 4];
            switch (d.kind) {
                case MatteDesign::Kind::Solid:
                    std::copy(d.colours[0], d.colours[0] + 4, p);
                    break;
                case MatteDesign::Kind::Quadrants: {
                    const int q = (y >= qy ? 2 : 0) + (x >= qx ? 1 : 0);
                    std::copy(d.colours[q], d.colours[q] + 4, p);
                    break;
                }
                case MatteDesign::Kind::Noise: {
                    // The low four bytes become red, green, blue and alpha: bits ending in
                    // 0x44332211 give 0x11, 0x22, 0x33, 0x44.
                    const uint64_t bits = random();
                    for (int c = 0; c < 4; ++c) p[c] = uint8_t(bits >> (8 * c));
                    break;
                }
            }
        }
    }
    return image;
}

// Nothing is resampled here, so every pixel is known. The picture must hold 4 * width * height
// bytes.
MatteWorld DecodedMatte(const Image& picture) {
    MatteWorld world;
    world.width = picture.width;
    world.height = picture.height;
    world.argb.resize(size_t{4} * picture.width * picture.height);
    world.known.assign(size_t{picture.width} * picture.height, 1);
    for (uint32_t r = 0; r < picture.height; ++r) {
        // Rows are reversed: with a height of 3, world row 0 is read from picture row 2.
        const uint8_t* in = &picture.rgba[size_t{picture.height - 1 - r} * picture.width * 4];
        uint8_t* out = &world.argb[size_t{r} * picture.width * 4];
        for (uint32_t x = 0; x < picture.width; ++x, in += 4, out += 4) {
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
    }
    return world;
}

// Does no filtering of its own. Each destination pixel centre is mapped back into the picture and
// takes the colour of the quadrant it falls in; where a real filter could blend quadrants, the
// pixel is marked unknown.
MatteWorld FittedMatte(const MatteDesign& d, uint32_t layerW, uint32_t layerH, const reference::Rect& dest,
                       bool cleared, bool copied) {
    MatteWorld world;
    world.width = layerW;
    world.height = layerH;
    world.argb.assign(size_t{4} * layerW * layerH, 0);
    // If the clearing failed, a pixel stays unknown until the copy below covers it.
    world.known.assign(size_t{layerW} * layerH, cleared ? 1 : 0);
    const int64_t dw = int64_t{dest.right} - dest.left, dh = int64_t{dest.bottom} - dest.top;
    if (!copied || dw <= 0 || dh <= 0 || d.width == 0 || d.height == 0) return world;
    const double mx = Margin(d.width, dw), my = Margin(d.height, dh);
    // Integer division on purpose: the boundaries must be the same whole columns and rows that
    // MattePicture uses.
    const double qx = d.width / 2, qy = d.height / 2;
    // Only the loop range is clipped to the layer. The mapping keeps using the unclipped dest, so
    // with dest.left at -10 the first visible column is the eleventh of the scaled picture.
    const int64_t x0 = std::max<int64_t>(dest.left, 0), x1 = std::min<int64_t>(dest.right, layerW);
    const int64_t y0 = std::max<int64_t>(dest.top, 0), y1 = std::min<int64_t>(dest.bottom, layerH);
    for (int64_t y = y0; y < y1; ++y) {
        // The source row in the picture as the host holds it (last row
        // first), then as the file has it.
        const double v = (double(y - dest.top) + 0.5) * d.height / double(dh);
        // For a picture 100 high copied at its own size, the first destination row has v = 0.5 and
        // so fileRow = 99.5, in the bottom half.
        const double fileRow = double(d.height) - v;
        for (int64_t x = x0; x < x1; ++x) {
            const size_t i = size_t(y) * layerW + size_t(x);
            const double u = (double(x - dest.left) + 0.5) * d.width / double(dw);
            int quadrant = 0;
            bool known = true;
            if (d.kind == MatteDesign::Kind::Quadrants) {
                // Shrinking a width of 200 to 100 gives a margin of 5, so u between 95 and 105 is
                // unknown. With qx at 0 there is no left half and no boundary to stay away from.
                const bool nearColumn = std::abs(u - qx) < mx && qx > 0;
                const bool nearRow = std::abs(fileRow - qy) < my && qy > 0;
                known = !nearColumn && !nearRow;
                quadrant = (fileRow >= qy ? 2 : 0) + (u >= qx ? 1 : 0);
            } else if (d.kind == MatteDesign::Kind::Noise) {
                // Scaled noise is not predicted at all; the zero colour written below is only a
                // filler behind the cleared flag.
                known = false;
            }
            // Overrides the state left by the clearing in both directions, since the copy replaces
            // whatever was there.
            world.known[i] = known ? 1 : 0;
            const uint8_t* c = d.colours[quadrant];
            uint8_t* p = &world.argb[i * 4];
            p[0] = c[3];
            p[1] = c[0];
            p[2] = c[1];
            p[3] = c[2];
        }
    }
    return world;
}

const char* FrameKindName(FrameKind kind) {
    switch (kind) {
        case FrameKind::Copied: return "the layer copied through";
        case FrameKind::Black: return "opaque black";
        case FrameKind::Keyed: return "the keyed layer";
        case FrameKind::Untouched: return "the output left as it was";
    }
    return "?";
}

// Only Keyed reads matte, method and reverse. For it matte must not be null and must have the size
// of the frame, because its pixels are indexed with the frame's width and height.
ExpectedFrame Expect(FrameKind kind, uint32_t width, uint32_t height, const std::vector<uint8_t>& layer,
                     const std::vector<uint8_t>& before, const MatteWorld* matte, int32_t method, int32_t reverse) {
    ExpectedFrame out;
    out.kind = kind;
    out.width = width;
    out.height = height;
    out.alphaKnown.assign(size_t{width} * height, 1);
    switch (kind) {
        case FrameKind::Copied:
            out.bgra = layer;
            return out;
        case FrameKind::Untouched:
            out.bgra = before;
            return out;
        case FrameKind::Black:
            out.bgra.resize(size_t{4} * width * height);
            for (size_t i = 0; i < out.bgra.size(); i += 4) {
                out.bgra[i] = out.bgra[i + 1] = out.bgra[i + 2] = 0;
                out.bgra[i + 3] = 255;
            }
            return out;
        case FrameKind::Keyed:
            break;
    }
    out.bgra = layer;
    const bool luma = reference::SelectsLuma(method);
    const bool invert = reverse != 0;
    for (uint32_t y = 0; y < height; ++y) {
        // Output row y takes its alpha from matte row (height - 1 - y).
        const uint32_t row = height - 1 - y;
        for (uint32_t x = 0; x < width; ++x) {
            // With width 10 and height 4, pixel (2, 0) reads matte index 3 * 10 + 2 = 32 and
            // writes frame index 2.
            const size_t m = size_t{row} * width + x;
            const size_t o = size_t{y} * width + x;
            // Only the alpha byte is replaced; the colour stays exactly as the layer has it and is
            // not multiplied by the new alpha.
            out.bgra[o * 4 + 3] = reference::KeyAlpha(&matte->argb[m * 4], luma, invert);
            out.alphaKnown[o] = matte->known[m];
        }
    }
    return out;
}

// output points at the row compared first. rowbytes is signed, so the rows may also run backwards
// in memory, and padding after 4 * width bytes is not read.
std::string CompareFrame(const ExpectedFrame& e, const uint8_t* output, int64_t rowbytes) {
    static const char* const kChannel[4] = {"blue", "green", "red", "alpha"};
    uint64_t differing = 0;
    std::string first;
    for (uint32_t y = 0; y < e.height; ++y) {
        const uint8_t* row = output + int64_t(y) * rowbytes;
        for (uint32_t x = 0; x < e.width; ++x) {
            const size_t o = size_t{y} * e.width + x;
            const uint8_t* want = &e.bgra[o * 4];
            const uint8_t* got = row + size_t{x} * 4;
            // Alpha is the last byte of a BGRA pixel, so stopping at three channels leaves out
            // just the free one.
            const int channels = e.alphaKnown[o] ? 4 : 3;
            for (int c = 0; c < channels; ++c) {
                if (got[c] == want[c]) continue;
                if (++differing == 1) {
                    first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") " + kChannel[c] + " is " +
                            std::to_string(got[c]) + ", " + FrameKindName(e.kind) + " has " + std::to_string(want[c]);
                }
                // Leaves the channel loop at the first difference, so differing counts pixels and
                // not bytes.
                break;
            }
        }
    }
    if (differing == 0) return {};
    return "the output is not " + std::string(FrameKindName(e.kind)) + ": " + first + " (" +
           std::to_string(differing) + " of " + std::to_string(uint64_t{e.width} * e.height) + " pixels differ)";
}

// Uses the generator of the noise mattes: the same size and seed give the same bytes as a
// NoiseDesign picture. The result is RGBA, while Expect takes its layer as BGRA.
Image NoiseLayer(uint32_t width, uint32_t height, uint64_t seed) {
    MatteDesign design;
    design.kind = MatteDesign::Kind::Noise;
    design.width = width;
    design.height = height;
    design.seed = seed;
    return MattePicture(design);
}

}  // namespace hostsim::validate
