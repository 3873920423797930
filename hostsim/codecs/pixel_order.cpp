/*
 * One loop serves all the conversions here, in place or from buffer to buffer. Exchanging red and
 * blue undoes itself, so the same code converts in either direction.
 */
#include "hostsim/codecs/pixel_order.h"

#include <bit>
#include <cstring>

namespace hostsim {
namespace {

// Whole pixels as words of the machine's order, which the compiler turns
// into vector shuffles.
void SwapPixels(const uint8_t* in, uint8_t* out, size_t count) {
    static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
    for (size_t x = 0; x < count; ++x) {
        uint32_t v;
        std::memcpy(&v, in + 4 * x, 4);
        // The mask keeps bytes 1 and 3, and the shifts exchange bytes 0 and 2: 0x44332211 becomes
        // 0x44112233.
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(out + 4 * x, &v, 4);
    }
}

}  // namespace

void CopySwappingRedBlue(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride, uint32_t width,
                         uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) SwapPixels(from + y * fromStride, to + y * toStride, width);
}

FrameBytes SwapRedBlue(FrameBytes pixels) {
    SwapPixels(pixels.data(), pixels.data(), pixels.size() / 4);
    return pixels;
}

void ToPixelOrder(Image& picture, PixelOrder order) {
    if (picture.order == order) return;
    // With two orders, a picture not yet in the wanted one needs exactly one exchange.
    SwapPixels(picture.rgba.data(), picture.rgba.data(), picture.rgba.size() / 4);
    picture.order = order;
}

}  // namespace hostsim
