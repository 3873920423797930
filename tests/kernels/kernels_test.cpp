// The luma table and the two matte kernels, on small hand-made buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/render/kernels.h"
#include "module/render/luma_table.h"

namespace {

// Checks the luma table builder and the alpha and luma kernels against expected values written out
// by hand. The table is one array of three 256-entry segments, red, then green, then blue, and the
// luma kernel adds one entry from each. Single-pixel tests pin the arithmetic; Frame then supplies
// buffers with padding and either row direction to pin the strides. Buffers are filled with marker
// bytes before a call, so a byte left unwritten or written by mistake shows up: here 0xEE stands
// in the table until BuildLumaTable replaces it.
std::array<uint8_t, vk::kLumaTableSize> Table() {
    std::array<uint8_t, vk::kLumaTableSize> table{};
    table.fill(0xEE);
    vk::BuildLumaTable(table.data());
    return table;
}

// Each row gives one index and its entry in all three segments. The entries for 128 add up to 38 +
// 75 + 15 = 128 and those for 255 to 76 + 150 + 29 = 255, but those for 4 give only 1 + 2 + 0 = 3.
TEST(LumaTable, TellingValues) {
    const auto table = Table();
    struct Row {
        int i, red, green, blue;
    };
    for (const Row& r : {Row{0, 0, 0, 0}, Row{1, 0, 1, 0}, Row{4, 1, 2, 0}, Row{128, 38, 75, 15},
                         Row{255, 76, 150, 29}}) {
        EXPECT_EQ(table[size_t(r.i)], r.red) << r.i;
        EXPECT_EQ(table[256 + size_t(r.i)], r.green) << r.i;
        EXPECT_EQ(table[512 + size_t(r.i)], r.blue) << r.i;
    }
}

// Pins the error of summing three whole-number entries: a grey may come out one off, and exactly
// 65 of the 256 do. Grey 4 gives 3 and grey 6 gives 7, so the error goes both ways.
TEST(LumaTable, SegmentsRiseAndSixtyFiveGreysMoveByOne) {
    const auto table = Table();
    int moved = 0;
    for (int i = 0; i < 256; ++i) {
        // Index 0 has no entry before it in its segment. Neighbours may be equal, as the segments
        // have to climb slowly.
        if (i > 0) {
            EXPECT_LE(table[size_t(i) - 1], table[size_t(i)]);
            EXPECT_LE(table[256 + size_t(i) - 1], table[256 + size_t(i)]);
            EXPECT_LE(table[512 + size_t(i) - 1], table[512 + size_t(i)]);
        }
        const int grey = table[size_t(i)] + table[256 + size_t(i)] + table[512 + size_t(i)];
        EXPECT_LE(std::abs(grey - i), 1) << i;
        moved += grey != i ? 1 : 0;
    }
    EXPECT_EQ(moved, 65);
    EXPECT_EQ(table[4] + table[260] + table[516], 3);
    EXPECT_EQ(table[6] + table[262] + table[518], 7);
}

// A layer pixel: blue, green, red, alpha. A matte pixel: alpha, red, green, blue.
using Pixel = std::array<uint8_t, 4>;

enum class Kernel { alpha, luma };

// Runs one kernel on a 1 x 1 frame, so every stride is the 4 bytes of one pixel. The output starts
// as 0xCC, which no expected result here contains.
Pixel RunOnePixel(Kernel kernel, const Pixel& layer, const Pixel& matte, bool reverse) {
    // Built on the first call and shared by the later ones, since the kernels only need it for
    // reading.
    static const auto table = Table();
    Pixel out{0xCC, 0xCC, 0xCC, 0xCC};
    if (kernel == Kernel::alpha) {
        vk::CompositeMatteAlpha(layer.data(), out.data(), 4, 4, 1, 1, matte.data(), 4, reverse);
    } else {
        vk::CompositeMatteLuma(layer.data(), out.data(), 4, 4, 1, 1, matte.data(), 4, table.data(), reverse);
    }
    return out;
}

TEST(Kernels, AlphaComesFromTheMatteAndColourFromTheLayer) {
    struct Case {
        Kernel kernel;
        Pixel matte;  // alpha, red, green, blue
        uint8_t normal, reversed;
    };
    // The luma cases vary the matte's alpha (0, 9, 77, 255) and the alpha cases vary its colour,
    // to show that each kernel ignores the other part. The reversed value is 255 minus the normal
    // one: 200 becomes 55.
    const Case cases[] = {
        {Kernel::luma, {0, 255, 255, 255}, 255, 0},   {Kernel::luma, {77, 255, 0, 0}, 76, 179},
        {Kernel::luma, {0, 0, 255, 0}, 150, 105},     {Kernel::luma, {0, 0, 0, 255}, 29, 226},
        {Kernel::luma, {9, 128, 128, 128}, 128, 127}, {Kernel::luma, {0, 200, 100, 50}, 125, 130},
        {Kernel::luma, {255, 0, 0, 0}, 0, 255},       {Kernel::alpha, {0, 1, 2, 3}, 0, 255},
        {Kernel::alpha, {200, 0, 0, 0}, 200, 55},     {Kernel::alpha, {200, 255, 255, 255}, 200, 55},
    };
    // The layer's alpha of 99 is not among the expected values, so a kernel that let it through
    // would fail every case.
    const Pixel layer{10, 20, 30, 99};
    for (const Case& c : cases) {
        for (bool reverse : {false, true}) {
            const Pixel out = RunOnePixel(c.kernel, layer, c.matte, reverse);
            const int kernel = int(c.kernel);
            EXPECT_EQ(out[3], reverse ? c.reversed : c.normal)
                << "kernel " << kernel << " matte " << int(c.matte[0]) << "," << int(c.matte[1]) << ","
                << int(c.matte[2]) << "," << int(c.matte[3]) << " reverse " << reverse;
            EXPECT_EQ(out[0], 10);
            EXPECT_EQ(out[1], 20);
            EXPECT_EQ(out[2], 30);
        }
    }
}

TEST(Kernels, LumaSumsAndDifferencesWrapInEightBits) {
    // Segments of 200, 100 and 50 add up past 255: the value is taken modulo
    // 256, not clamped (350 gives 94; 255 - 350 gives 161).
    std::array<uint8_t, vk::kLumaTableSize> table{};
    // Each segment is flat, so the matte's colour does not matter: 1, 2 and 3 pick 200, 100 and 50
    // just as any other colour would.
    std::fill(table.begin(), table.begin() + 256, uint8_t{200});
    std::fill(table.begin() + 256, table.begin() + 512, uint8_t{100});
    std::fill(table.begin() + 512, table.end(), uint8_t{50});
    const Pixel layer{10, 20, 30, 99}, matte{0, 1, 2, 3};
    for (const bool reverse : {false, true}) {
        Pixel out{};
        vk::CompositeMatteLuma(layer.data(), out.data(), 4, 4, 1, 1, matte.data(), 4, table.data(), reverse);
        // Reversing before or after the wrap gives the same byte: 255 - 94 is 161 too.
        EXPECT_EQ(out[3], reverse ? 161 : 94) << "reverse " << reverse;
    }
}

// A w x h frame whose rows are `pitch` bytes apart (pitch may be negative:
// row 0 is then the last row in memory). Bytes outside the pixels hold `fill`.
struct Frame {
    // The size of the pitch must be at least 4 * w for a row to fit. Four more bytes follow the
    // last row, so the buffer is never empty and its final byte can act as a guard.
    Frame(uint32_t w, uint32_t h, int32_t pitch, uint8_t fill)
        : width(w), height(h), rowbytes(pitch), bytes(size_t(std::abs(pitch)) * (h == 0 ? 1 : h) + 4, fill) {}
    // Maps a picture row to its place in memory so that adding rowbytes to a row always leads to
    // the next one. With a height of 4 and a negative pitch, row 0 is at index 3 and row 3 at
    // index 0. Needs y < height.
    uint8_t* Row(uint32_t y) {
        const size_t span = size_t(std::abs(rowbytes));
        const size_t index = rowbytes >= 0 ? y : height - 1 - y;
        return bytes.data() + index * span;
    }
    // With no rows and a negative pitch, Row(0) would compute height - 1 in unsigned arithmetic
    // and wrap, so an empty frame hands out the start of its buffer instead.
    uint8_t* Row0() { return height == 0 ? bytes.data() : Row(0); }
    uint8_t* At(uint32_t x, uint32_t y) { return Row(y) + 4 * x; }

    uint32_t width, height;
    int32_t rowbytes;
    std::vector<uint8_t> bytes;
};

// Layer pixel (x, y) is (x, y, 7, 200); matte row y has alpha 10 * (y + 1)
// and the colour (x, y, 0).
void FillLayer(Frame& layer) {
    for (uint32_t y = 0; y < layer.height; ++y)
        for (uint32_t x = 0; x < layer.width; ++x) {
            // Position goes into blue and green, so a pixel taken from the wrong column or row is
            // noticed.
            uint8_t* p = layer.At(x, y);
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 200;
        }
}

// Covers strides of different sizes and signs in one call: 20 or -16 bytes for the layer, 24 for
// the output and -12 for the matte.
TEST(Kernels, NegativeMatteStrideWalksUpwardAndPaddingIsLeftAlone) {
    constexpr uint32_t w = 3, h = 4;
    for (int32_t layerPitch : {4 * int32_t(w) + 8, -(4 * int32_t(w) + 4)}) {
        for (Kernel kernel : {Kernel::alpha, Kernel::luma}) {
            Frame layer(w, h, layerPitch, 0x5A);
            FillLayer(layer);
            Frame out(w, h, 4 * int32_t(w) + 12, 0xC3);
            Frame matte(w, h, 4 * int32_t(w), 0);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint8_t* m = matte.At(x, y);
                    // The four rows hold 10, 20, 30 and 40, all different, so the result tells
                    // which matte row was used.
                    m[0] = uint8_t(10 * (y + 1));
                    m[1] = m[2] = m[3] = uint8_t(10 * (y + 1));  // grey: luma equals alpha here
                }
            // As render passes it: the matte's last row, stepping back.
            const uint8_t* matteLast = matte.Row(h - 1);
            const auto table = Table();
            if (kernel == Kernel::alpha) {
                vk::CompositeMatteAlpha(layer.Row0(), out.Row0(), layer.rowbytes, out.rowbytes, w, h, matteLast,
                                        -matte.rowbytes, false);
            } else {
                vk::CompositeMatteLuma(layer.Row0(), out.Row0(), layer.rowbytes, out.rowbytes, w, h, matteLast,
                                       -matte.rowbytes, table.data(), false);
            }
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* p = out.At(x, y);
                    EXPECT_EQ(p[0], x);
                    EXPECT_EQ(p[1], y);
                    EXPECT_EQ(p[2], 7);
                    // The matte is read from its last row back, so output row 0 gets 40 from matte
                    // row 3 and output row 3 gets 10 from matte row 0.
                    EXPECT_EQ(p[3], 10 * (h - y)) << "output row " << y << " pairs with matte row " << h - 1 - y;
                }
                // Pixels take the first 12 bytes of each 24-byte output row; the other 12 must
                // keep their fill.
                for (size_t b = 4 * w; b < size_t(out.rowbytes); ++b) EXPECT_EQ(out.Row(y)[b], 0xC3) << y;
            }
            EXPECT_EQ(out.bytes.back(), 0xC3);
        }
    }
}

// A null matte turns both kernels into a plain copy: the layer's alpha of 200 stays, and reverse
// does not invert it. The layer is stored bottom up and the output top down, so the rows are
// compared by picture row, not by memory order.
TEST(Kernels, WithoutAMatteRowsAreCopiedAsTheyAre) {
    constexpr uint32_t w = 2, h = 3;
    const auto table = Table();
    for (bool reverse : {false, true}) {
        for (Kernel kernel : {Kernel::alpha, Kernel::luma}) {
            Frame layer(w, h, -(4 * int32_t(w) + 4), 0x5A);
            FillLayer(layer);
            Frame out(w, h, 4 * int32_t(w) + 4, 0xC3);
            if (kernel == Kernel::alpha) {
                vk::CompositeMatteAlpha(layer.Row0(), out.Row0(), layer.rowbytes, out.rowbytes, w, h, nullptr, 0,
                                        reverse);
            } else {
                vk::CompositeMatteLuma(layer.Row0(), out.Row0(), layer.rowbytes, out.rowbytes, w, h, nullptr, 0,
                                       table.data(), reverse);
            }
            for (uint32_t y = 0; y < h; ++y) {
                EXPECT_EQ(std::vector<uint8_t>(out.Row(y), out.Row(y) + 4 * w),
                          std::vector<uint8_t>(layer.Row(y), layer.Row(y) + 4 * w))
                    << "row " << y;
                EXPECT_EQ(out.Row(y)[4 * w], 0xC3);
            }
        }
    }
}

// A zero width or height must stop both kernels from writing, with or without a matte. Both write
// to the same output buffer, so one comparison checks the two of them.
TEST(Kernels, EmptyFramesWriteNothing) {
    const auto table = Table();
    struct Size {
        uint32_t w, h;
    };
    for (const Size s : {Size{0, 3}, Size{3, 0}, Size{0, 0}}) {
        for (bool withMatte : {true, false}) {
            std::vector<uint8_t> layer(64, 0x11), matte(64, 0x22), out(64, 0xC3);
            const uint8_t* m = withMatte ? matte.data() : nullptr;
            vk::CompositeMatteAlpha(layer.data(), out.data(), 16, 16, s.w, s.h, m, 16, true);
            vk::CompositeMatteLuma(layer.data(), out.data(), 16, 16, s.w, s.h, m, 16, table.data(), true);
            EXPECT_EQ(out, std::vector<uint8_t>(64, 0xC3)) << s.w << "x" << s.h << " matte " << withMatte;
        }
    }
}

}  // namespace
