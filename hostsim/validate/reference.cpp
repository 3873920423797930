/*
 * Computes in plain integer arithmetic where a matte lands in a layer and what alpha the key
 * writes. PlaceMatte brings layer and picture to full-resolution square pixels, lets FitRect size
 * the picture there, then takes the result back to layer pixels and centres it. Each division
 * drops its remainder, so the order of the steps is part of the result. KeyAlpha reads the rounded
 * weights that Luma builds on first use.
 */
#include "hostsim/validate/reference.h"

#include <limits>
#include <optional>

namespace hostsim::validate::reference {
namespace {

// One step of the placement arithmetic: unsigned 32-bit, multiply first,
// then divide with the remainder dropped. Empty when the product leaves 32
// bits or the divisor is zero, where the documents define nothing.
std::optional<uint32_t> MulDiv(std::optional<uint32_t> a, uint32_t b, uint32_t divisor) {
    // An empty operand passes through, so steps can be chained and only the last one tested.
    if (!a || divisor == 0) return std::nullopt;
    const uint64_t product = uint64_t(*a) * b;
    // 65536 * 65536 is the first power of two past 32 bits and gives empty, even if the division
    // would bring it back into range.
    if (product > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return uint32_t(product / divisor);
}

}  // namespace

// Doubling moves only right and bottom, so the source must start at 0,0. 10x5 into 100x30 grows to
// 80x40, then the height clamp gives 30 * 80 / 40 = 60, so 60x30.
Rect FitRect(const Rect& s, const Rect& b) {
    if (s.right - s.left == 0 || s.bottom - s.top == 0) return b;
    const int32_t bw = b.right - b.left;
    const int32_t bh = b.bottom - b.top;
    Rect o = s;
    if (o.right - o.left < bw) {
        for (;;) {
            if (o.bottom - o.top >= bh) break;
            o.right *= 2;
            o.bottom *= 2;
            if (!(o.right - o.left < bw)) break;
        }
    }
    // Both clamps use these sizes, taken before either: 40x40 into 24x16 becomes 24x24, then
    // 16x16.
    const int32_t w = o.right - o.left;
    const int32_t h = o.bottom - o.top;
    if (w > bw) {
        o.right = o.left + bw;
        o.bottom = o.top + (bw * h) / w;
    }
    if (o.bottom - o.top > bh) {
        o.bottom = o.top + bh;
        o.right = o.left + (bh * w) / h;
    }
    return o;
}

// For a 24x16 layer, a 40x14 picture and ratios of 1, the fit is 24x8 and dy is (16 - 8) / 2 = 4:
// the destination is 0,4 to 24,12.
Placement PlaceMatte(uint32_t layerW, uint32_t layerH, const Ratios& r, uint32_t picW, uint32_t picH,
                     uint32_t picParN, uint32_t picParD) {
    Placement out;
    const auto fullH = MulDiv(r.dsYd, layerH, r.dsYn);
    const auto fullW = MulDiv(MulDiv(MulDiv(r.parN, layerW, r.parD), r.dsXd, 1), 1, r.dsXn);
    const auto sourceW = MulDiv(picW, picParN, picParD);
    // parN, dsYd and dsXd multiply on the way out but divide on the way back.
    if (!fullH || !fullW || !sourceW || r.parN == 0 || r.dsYd == 0 || r.dsXd == 0) return out;
    // The rectangles are signed; sizes beyond that range are not defined either.
    constexpr uint32_t kSigned = uint32_t(std::numeric_limits<int32_t>::max());
    if (*fullW > kSigned || *fullH > kSigned || *sourceW > kSigned || picH > kSigned) return out;
    const Rect source{0, 0, int32_t(*sourceW), int32_t(picH)};
    const Rect bounds{0, 0, int32_t(*fullW), int32_t(*fullH)};
    // The doubling and the clamps must stay inside signed 32 bits as well.
    const int64_t longest = 2 * int64_t(std::max(std::max(*fullW, *fullH), std::max(*sourceW, picH)));
    // Passes sides up to 23170: 46340 squared still fits, 46342 squared does not.
    if (longest * longest > std::numeric_limits<int32_t>::max()) return out;
    const Rect fit = FitRect(source, bounds);

    const auto fitB = MulDiv(r.dsYn, uint32_t(fit.bottom), r.dsYd);
    const auto fitR = MulDiv(MulDiv(MulDiv(r.parD, uint32_t(fit.right), r.parN), r.dsXn, 1), 1, r.dsXd);
    // The bounds take the same roundings as the picture, so backW may miss layerW: with an aspect
    // of 10/11, 24 becomes 21 and returns as 23.
    const auto backH = MulDiv(r.dsYn, *fullH, r.dsYd);
    const auto backW = MulDiv(MulDiv(MulDiv(r.parD, *fullW, r.parN), r.dsXn, 1), 1, r.dsXd);
    if (!fitB || !fitR || !backH || !backW) return out;
    if (*fitB > kSigned || *fitR > kSigned || *backH > kSigned || *backW > kSigned) return out;
    // Centring in signed arithmetic, the division truncated toward zero.
    const int32_t dy = (fit.top - int32_t(*fitB) + int32_t(*backH)) / 2;
    const int32_t dx = (fit.left - int32_t(*fitR) + int32_t(*backW)) / 2;
    out.destination = Rect{fit.left + dx, fit.top + dy, int32_t(*fitR) + dx, int32_t(*fitB) + dy};
    // Filling the layer is not enough: a 12x8 picture doubles to 24x16 but still needs scaling.
    out.identity = out.destination == Rect{0, 0, int32_t(*backW), int32_t(*backH)} && layerW == picW && layerH == picH;
    out.defined = true;
    return out;
}

const LumaTable& Luma() {
    static const LumaTable table = [] {
        LumaTable t{};
        const int weights[3] = {299, 587, 114};
        for (int segment = 0; segment < 3; ++segment) {
            // Rounded to nearest. At 255 the three entries are 76, 150 and 29, exactly 255
            // together, so no sum in KeyAlpha leaves a byte.
            for (int i = 0; i < 256; ++i) t[size_t(segment * 256 + i)] = uint8_t((weights[segment] * i + 500) / 1000);
        }
        return t;
    }();
    return table;
}

// Widened first, so the smallest int32_t does not overflow. 1 and below mean alpha, 2 and above
// luma.
bool SelectsLuma(int32_t method) { return int64_t(method) - 1 > 0; }

// For alpha 128 and pure red, the alpha kernel gives 128, or 127 reversed; the luma kernel gives
// 76, or 179 reversed.
uint8_t KeyAlpha(const uint8_t* argb, bool luma, bool reverse) {
    if (!luma) return reverse ? uint8_t(255 - argb[0]) : argb[0];
    const LumaTable& t = Luma();
    if (!reverse) return uint8_t(t[argb[1]] + t[256 + argb[2]] + t[512 + argb[3]]);
    return uint8_t(255 - t[512 + argb[3]] - t[256 + argb[2]] - t[argb[1]]);
}

}  // namespace hostsim::validate::reference
