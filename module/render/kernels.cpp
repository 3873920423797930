#include "module/render/kernels.h"

#include <cstddef>
#include <cstring>

namespace vk {
namespace {

// Byte 3 of a layer pixel is its alpha; matte pixels are alpha, red, green, blue.
constexpr size_t kAlphaByte = 3;

const uint8_t* Advance(const uint8_t* row, int32_t stride) { return row + static_cast<ptrdiff_t>(stride); }
uint8_t* Advance(uint8_t* row, int32_t stride) { return row + static_cast<ptrdiff_t>(stride); }

// Without a matte the layer goes through as it is, alpha included.
void CopyRows(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
              uint32_t width, uint32_t height) {
    if (width == 0) return;
    const size_t rowBytes = size_t{4} * width;
    for (uint32_t y = 0; y < height; ++y) {
        if (y != 0) {
            source = Advance(source, sourceRowbytes);
            output = Advance(output, outputRowbytes);
        }
        std::memcpy(output, source, rowBytes);
    }
}

// One pass over the frame: each layer pixel moved as one word, then its
// alpha byte replaced by value(matte pixel).
template <typename Value>
void Composite(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
               uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride, Value value) {
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stepped to only when they are used: no address before or
        // after a buffer is ever formed.
        if (y != 0) {
            source = Advance(source, sourceRowbytes);
            output = Advance(output, outputRowbytes);
            matteRow = Advance(matteRow, matteStride);
        }
        const uint8_t* s = source;
        uint8_t* o = output;
        const uint8_t* m = matteRow;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, s, sizeof pixel);
            std::memcpy(o, &pixel, sizeof pixel);
            o[kAlphaByte] = value(m);
            s += 4;
            o += 4;
            m += 4;
        }
    }
}

}  // namespace

void CompositeMatteAlpha(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                         uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                         bool reverse) {
    if (matteRow == nullptr) {
        CopyRows(source, output, sourceRowbytes, outputRowbytes, width, height);
        return;
    }
    if (height == 0) return;
    if (!reverse) {
        Composite(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                  [](const uint8_t* m) { return m[0]; });
    } else {
        Composite(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                  [](const uint8_t* m) { return static_cast<uint8_t>(255 - m[0]); });
    }
}

void CompositeMatteLuma(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                        uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                        const uint8_t* lumaTable, bool reverse) {
    if (matteRow == nullptr) {
        CopyRows(source, output, sourceRowbytes, outputRowbytes, width, height);
        return;
    }
    if (height == 0) return;
    const uint8_t* red = lumaTable;
    const uint8_t* green = lumaTable + 256;
    const uint8_t* blue = lumaTable + 512;
    // Sums and differences in 8 bits, as the table's entries add up to at most 255.
    if (!reverse) {
        Composite(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                  [red, green, blue](const uint8_t* m) {
                      return static_cast<uint8_t>(red[m[1]] + green[m[2]] + blue[m[3]]);
                  });
    } else {
        Composite(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                  [red, green, blue](const uint8_t* m) {
                      return static_cast<uint8_t>(255 - blue[m[3]] - green[m[2]] - red[m[1]]);
                  });
    }
}

}  // namespace vk
