#include "module/render/matte.h"

#include <cstring>
#include <limits>

#include "module/render/fit_rect.h"
#include "module/support/held_suite.h"

namespace vk {
namespace {

// The fitting arithmetic is unsigned, each step multiplying first and then
// dividing; it is carried in 64 bits so that large sizes and ratios do not
// wrap. A product beyond 64 bits or a divisor of 0 ends the fitting.
class Arith {
public:
    // (a * b) / d
    uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t d) {
        uint64_t product = 0;
        if (__builtin_mul_overflow(a, b, &product) || d == 0) {
            ok_ = false;
            return 0;
        }
        return product / d;
    }
    // Narrows a result that must be a Rect coordinate.
    int32_t Coord(uint64_t v) {
        if (v > uint64_t(std::numeric_limits<int32_t>::max())) {
            ok_ = false;
            return 0;
        }
        return static_cast<int32_t>(v);
    }
    int32_t Coord(int64_t v) {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
            ok_ = false;
            return 0;
        }
        return static_cast<int32_t>(v);
    }
    bool Ok() const { return ok_; }

private:
    bool ok_ = true;
};

}  // namespace

bool FitMatte(const InData& in, uint32_t layerW, uint32_t layerH, uint32_t picW, uint32_t picH, uint32_t picParN,
              uint32_t picParD, MatteFit* fit) {
    const uint64_t dsXn = in.downsampleX.num, dsXd = in.downsampleX.den;
    const uint64_t dsYn = in.downsampleY.num, dsYd = in.downsampleY.den;
    const uint64_t parN = in.pixelAspectRatio.num, parD = in.pixelAspectRatio.den;
    Arith a;

    // The layer in full-resolution square pixels, the picture in square pixels.
    const uint64_t fullH = a.MulDiv(dsYd, layerH, dsYn);
    const uint64_t fullW = a.MulDiv(a.MulDiv(parN, layerW, parD), dsXd, dsXn);
    const Rect source{0, 0, a.Coord(a.MulDiv(picW, picParN, picParD)), a.Coord(uint64_t{picH})};
    const Rect bounds{0, 0, a.Coord(fullW), a.Coord(fullH)};
    (void)a.Coord(uint64_t{picW});  // the picture's own rectangle is a Rect too
    if (!a.Ok()) return false;

    Rect placed{};
    if (!FitRect(&source, &bounds, &placed) || placed.right < 0 || placed.bottom < 0) return false;

    // Back to layer pixels, the same order of operations.
    const uint64_t fitB = a.MulDiv(dsYn, uint64_t(placed.bottom), dsYd);
    const uint64_t fitR = a.MulDiv(a.MulDiv(parD, uint64_t(placed.right), parN), dsXn, dsXd);
    const uint64_t backH = a.MulDiv(dsYn, fullH, dsYd);
    const uint64_t backW = a.MulDiv(a.MulDiv(parD, fullW, parN), dsXn, dsXd);
    const int32_t r = a.Coord(fitR), b = a.Coord(fitB), bw = a.Coord(backW), bh = a.Coord(backH);
    if (!a.Ok()) return false;

    // Centring, truncated toward zero.
    const int64_t dy = (int64_t{placed.top} - b + bh) / 2;
    const int64_t dx = (int64_t{placed.left} - r + bw) / 2;
    fit->destination = Rect{a.Coord(placed.left + dx), a.Coord(placed.top + dy), a.Coord(r + dx), a.Coord(b + dy)};
    fit->backW = bw;
    fit->backH = bh;
    return a.Ok();
}

int32_t AcquireMatte(InData* in, OutData* out, ParamDef** params, const char* path, EffectWorld* matte) {
    // Held to the end of the call, on every path after a successful acquisition.
    const HeldSuite<MediaRenderingSuite1> media(in, out);
    if (!media) return media.Error();

    UtilCallbacks* util = in->utilCallbacks;
    EffectRef ref = in->effectRef;
    const EffectWorld& layer = params[kParamInput]->u.layer;
    const uint32_t layerW = static_cast<uint32_t>(layer.width);
    const uint32_t layerH = static_cast<uint32_t>(layer.height);

    uint32_t picW = 0, picH = 0, picParN = 0, picParD = 0;
    int32_t err = media->getFileFrameInfo(ref, path, &picW, &picH, &picParN, &picParD);
    if (err == kErrNone) {
        err = util->newWorld(ref, static_cast<int32_t>(picW), static_cast<int32_t>(picH), 0, matte);
    }
    if (err == kErrNone) {
        matte->parNum = picParN;
        matte->parDen = picParD;
        const int32_t selection[2] = {0, 1};
        err = media->renderFileToWorld(ref, path, selection, matte);
        if (err != kErrNone) (void)util->disposeWorld(ref, matte);
    }
    if (err == kErrNone) {
        MatteFit fit{};
        if (!FitMatte(*in, layerW, layerH, picW, picH, picParN, picParD, &fit)) {
            (void)util->disposeWorld(ref, matte);
            err = kErrMatteUnfit;
        } else if (!(fit.destination == Rect{0, 0, fit.backW, fit.backH} && layerW == picW && layerH == picH)) {
            // The picture does not serve as it is: scale it into its place in
            // a layer-sized world of transparent black.
            EffectWorld sized{};
            err = util->newWorld(ref, layer.width, layer.height, 0, &sized);
            if (err != kErrNone) {
                (void)util->disposeWorld(ref, matte);
            } else {
                const HostPixel clear{0, 0, 0, 0};
                (void)util->fillWorld(ref, &clear, nullptr, &sized);
                const Rect whole{0, 0, static_cast<int32_t>(picW), static_cast<int32_t>(picH)};
                (void)util->copyWorld(ref, matte, &sized, &whole, &fit.destination);
                (void)util->disposeWorld(ref, matte);
                std::memcpy(matte, &sized, sizeof sized);
            }
        }
    }
    return err;
}

}  // namespace vk
