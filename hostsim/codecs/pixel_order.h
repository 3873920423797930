// Pictures between the two pixel orders the host deals in: decoded files are
// red first, the module's layer and output pixels blue first. Converting is
// exchanging bytes 0 and 2 of every pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostsim/codecs/image.h"

namespace hostsim {

// Rows of width pixels, height of them, strides apart (signed; from may be
// to, with the same stride, to swap in place).
void CopySwappingRedBlue(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride, uint32_t width,
                         uint32_t height);
// Every whole pixel of the bytes.
FrameBytes SwapRedBlue(FrameBytes pixels);
// The picture in the order asked for (nothing done when it is already).
void ToPixelOrder(Image& picture, PixelOrder order);

}  // namespace hostsim
