// Every kernel implementation this CPU can run, called directly: exact to the
// luma table on all 2^24 colours, and byte for byte the portable loop's
// result on awkward frame shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/render/kernel_paths.h"
#include "module/render/kernels.h"
#include "module/render/luma_table.h"

#if defined(__SANITIZE_ADDRESS__)
#define VK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_TEST_ASAN 1
#endif
#endif
#if defined(VK_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Table = std::array<uint8_t, vk::kLumaTableSize>;

Table StandardTable() {
    Table table{};
    vk::BuildLumaTable(table.data());
    return table;
}

std::vector<vk::KernelPath> AvailablePaths() {
    std::vector<vk::KernelPath> paths;
    for (const vk::KernelPath& path : vk::KernelPaths()) {
        if (path.available()) paths.push_back(path);
    }
    return paths;
}

const vk::KernelPath& Portable() { return vk::KernelPaths().back(); }

TEST(KernelPaths, TheEntryPointsRunTheFirstPathThisCpuHas) {
    const auto paths = vk::KernelPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(std::string(Portable().name), "portable");
    EXPECT_TRUE(Portable().available());
    const std::vector<vk::KernelPath> available = AvailablePaths();
    EXPECT_EQ(std::string(vk::ActiveKernelPath().name), available.front().name);
#if defined(__x86_64__)
    // Both vector paths are built in; a CPU with AVX2 (the build machines,
    // and Wine on them) runs that one.
    EXPECT_EQ(paths.size(), 3u);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(std::string(vk::ActiveKernelPath().name), "avx2");
    }
#endif
}

// The first pixel where two outputs differ, for the failure message.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin()) / 4;
}

TEST(KernelPaths, LumaOfEveryColourIsTheTables) {
    // All 2^24 colours as one wide matte, in chunks of rows; the width leaves
    // a tail on every row for every vector size.
    constexpr uint32_t kWidth = 1021, kRows = 256, kPixels = kWidth * kRows, kColours = 1u << 24;
    const Table table = StandardTable();
    std::vector<uint8_t> source(size_t{4} * kPixels), matte(source.size()), expected(source.size()),
        output(source.size());
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + (i >> 9));
    const auto paths = AvailablePaths();
    for (uint32_t first = 0; first < kColours; first += kPixels) {
        // Raw pointers and no calls: this runs 2^24 times in debug builds.
        uint8_t* m = matte.data();
        for (uint32_t i = 0; i < kPixels; ++i, m += 4) {
            const uint32_t colour = (first + i) % kColours;
            m[0] = uint8_t(i * 13);  // the matte's alpha plays no part
            m[1] = uint8_t(colour >> 16);
            m[2] = uint8_t(colour >> 8);
            m[3] = uint8_t(colour);
        }
        expected = source;
        const uint8_t* t = table.data();
        for (size_t i = 0; i < expected.size(); i += 4) {
            const uint8_t* p = matte.data() + i;
            expected.data()[i + 3] = uint8_t(t[p[1]] + t[256 + p[2]] + t[512 + p[3]]);
        }
        for (const bool reverse : {false, true}) {
            if (reverse) {
                uint8_t* e = expected.data();
                for (size_t i = 3; i < expected.size(); i += 4) e[i] = uint8_t(255 - e[i]);
            }
            for (const vk::KernelPath& path : paths) {
                std::fill(output.begin(), output.end(), uint8_t{0});
                path.luma(source.data(), output.data(), 4 * kWidth, 4 * kWidth, kWidth, kRows, matte.data(),
                          4 * kWidth, table.data(), reverse);
                if (output != expected) {
                    const size_t at = FirstDifference(output, expected);
                    FAIL() << path.name << " reverse " << reverse << ": colour " << int(matte[4 * at + 1]) << ","
                           << int(matte[4 * at + 2]) << "," << int(matte[4 * at + 3]) << " gives alpha "
                           << int(output[4 * at + 3]) << ", the table " << int(expected[4 * at + 3]);
                }
            }
        }
    }
}

TEST(KernelPaths, AlphaOfEveryValueIsTheMattes) {
    // 256 alpha values on each of a few rows of different colours.
    constexpr uint32_t kWidth = 256 + 5, kRows = 3;
    std::vector<uint8_t> source(size_t{4} * kWidth * kRows), matte(source.size()), output(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = uint8_t(i * 11 + 3);
        matte[i] = uint8_t(i % 4 == 0 ? i / 4 : i * 29 + 1);
    }
    for (const vk::KernelPath& path : AvailablePaths()) {
        for (const bool reverse : {false, true}) {
            std::fill(output.begin(), output.end(), uint8_t{0});
            path.alpha(source.data(), output.data(), 4 * kWidth, 4 * kWidth, kWidth, kRows, matte.data(), 4 * kWidth,
                       reverse);
            for (size_t i = 0; i < output.size(); ++i) {
                const uint8_t want = i % 4 != 3 ? source[i] : reverse ? uint8_t(255 - matte[i - 3]) : matte[i - 3];
                ASSERT_EQ(output[i], want) << path.name << " reverse " << reverse << " byte " << i;
            }
        }
    }
}

TEST(KernelPaths, AnyOtherTableIsReadAsItIs) {
    // 0x11 three times is 0x33. The standard table with its last entry
    // changed must be read too: white then sums to 0 instead of 255.
    Table elevens{};
    elevens.fill(0x11);
    Table almost = StandardTable();
    almost[767] = uint8_t(almost[767] + 1);
    constexpr uint32_t kWidth = 37;
    std::vector<uint8_t> source(4 * kWidth, 0x42), matte(4 * kWidth, 0xFF), output(4 * kWidth);
    for (const vk::KernelPath& path : AvailablePaths()) {
        for (const bool reverse : {false, true}) {
            for (const auto& [table, value] : {std::pair{&elevens, 0x33}, std::pair{&almost, 0}}) {
                std::fill(output.begin(), output.end(), uint8_t{0});
                path.luma(source.data(), output.data(), 0, 0, kWidth, 1, matte.data(), 0, table->data(), reverse);
                for (uint32_t x = 0; x < kWidth; ++x) {
                    ASSERT_EQ(output[4 * x + 3], reverse ? 255 - value : value)
                        << path.name << " reverse " << reverse << " pixel " << x;
                }
            }
        }
    }
}

// A w x h frame inside a larger block: rows `pitch` bytes apart (negative:
// row 0 is the last in memory), each row `offset` bytes past an aligned
// boundary, and everything that is not a pixel holds kGuard. Under
// AddressSanitizer the non-pixel bytes are poisoned while a kernel runs, so
// any access to them is reported.
constexpr uint8_t kGuard = 0xE7;
constexpr size_t kMargin = 64;

struct Frame {
    Frame(uint32_t w, uint32_t h, uint32_t padding, uint32_t offset, bool upward)
        : width(w), height(h), span(4 * w + padding + offset), offset(offset),
          rowbytes(upward ? -int32_t(span) : int32_t(span)), bytes(2 * kMargin + span * h, kGuard),
          pixel(bytes.size(), 0) {
        for (uint32_t y = 0; y < h; ++y) std::fill_n(pixel.begin() + (Row(y) - bytes.data()), 4 * w, uint8_t{1});
    }

    uint8_t* Row(uint32_t y) {
        const size_t index = rowbytes >= 0 ? y : height - 1 - y;
        return bytes.data() + kMargin + index * span + offset;
    }
    bool IsPixel(size_t at) const { return pixel[at] != 0; }
    void Randomise(uint32_t seed) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint8_t* p = Row(y); p != Row(y) + 4 * width; ++p) {
                seed = seed * 1664525u + 1013904223u;
                *p = uint8_t(seed >> 24);
            }
        }
    }
    // The pixels' bytes row by row, for comparisons.
    std::vector<uint8_t> Pixels() {
        std::vector<uint8_t> pixels;
        for (uint32_t y = 0; y < height; ++y) pixels.insert(pixels.end(), Row(y), Row(y) + 4 * width);
        return pixels;
    }
    void Poison(bool on) {
#if defined(VK_TEST_ASAN)
        if (on) {
            ASAN_POISON_MEMORY_REGION(bytes.data(), bytes.size());
            for (uint32_t y = 0; y < height; ++y) ASAN_UNPOISON_MEMORY_REGION(Row(y), 4 * size_t{width});
        } else {
            ASAN_UNPOISON_MEMORY_REGION(bytes.data(), bytes.size());
        }
#else
        (void)on;
#endif
    }

    uint32_t width, height;
    size_t span, offset;
    int32_t rowbytes;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> pixel;  // 1 where a pixel byte is
};

enum class Matte { none, alpha, luma };

struct Shape {
    uint32_t width, height;
    bool sourceUp, outputUp, matteUp;
    bool padded;  // padding and odd offsets on every row, or rows back to back
};

std::string Describe(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + (s.sourceUp ? " source up" : "") +
           (s.outputUp ? " output up" : "") + (s.matteUp ? " matte up" : "") + (s.padded ? " padded" : " tight");
}

// Runs one path on one shape; returns the output frame.
Frame RunPath(const vk::KernelPath& path, const Shape& s, Matte kind, bool reverse, const Table& table) {
    const uint32_t pad = s.padded ? 1 : 0;
    Frame source(s.width, s.height, 20 * pad, 1 * pad, s.sourceUp);
    Frame matte(s.width, s.height, 8 * pad, 3 * pad, s.matteUp);
    Frame output(s.width, s.height, 12 * pad, 2 * pad, s.outputUp);
    source.Randomise(s.width * 131 + s.height);
    matte.Randomise(s.width * 71 + s.height * 5);
    const uint8_t* matteRow = kind == Matte::none ? nullptr : matte.Row(0);
    const int32_t matteStride = matte.rowbytes;
    for (Frame* f : {&source, &matte, &output}) f->Poison(true);
    if (kind == Matte::luma) {
        path.luma(source.Row(0), output.Row(0), source.rowbytes, output.rowbytes, s.width, s.height, matteRow,
                  matteStride, table.data(), reverse);
    } else {
        path.alpha(source.Row(0), output.Row(0), source.rowbytes, output.rowbytes, s.width, s.height, matteRow,
                   matteStride, reverse);
    }
    for (Frame* f : {&source, &matte, &output}) f->Poison(false);
    if (kind == Matte::none) {
        EXPECT_EQ(output.Pixels(), source.Pixels()) << path.name << " " << Describe(s);
    }
    return output;
}

TEST(KernelPaths, EveryShapeGivesThePortableResult) {
    // Every width up to three AVX2 vectors and one pixel, and widths around
    // the unrolled steps (16 and 32 pixels) and where the luma rows stop
    // prefetching the matte (288 with AVX2); rows up or down in each buffer;
    // padded rows at odd addresses or rows back to back.
    std::vector<uint32_t> widths;
    for (uint32_t width = 0; width <= 3 * 8 + 1; ++width) widths.push_back(width);
    for (const uint32_t width : {31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u, 289u}) widths.push_back(width);
    std::vector<Shape> shapes;
    for (const uint32_t width : widths)
        for (uint32_t height = 1; height <= 3; ++height)
            for (int signs = 0; signs < 8; ++signs)
                for (const bool padded : {false, true})
                    shapes.push_back({width, height, (signs & 1) != 0, (signs & 2) != 0, (signs & 4) != 0, padded});
    const Table table = StandardTable();
    const std::vector<vk::KernelPath> paths = AvailablePaths();
    for (const Shape& s : shapes) {
        for (const Matte kind : {Matte::none, Matte::alpha, Matte::luma}) {
            for (const bool reverse : {false, true}) {
                const Frame want = RunPath(Portable(), s, kind, reverse, table);
                for (const vk::KernelPath& path : paths) {
                    const Frame got = RunPath(path, s, kind, reverse, table);
                    const auto what = [&] {
                        return std::string(path.name) + " " + Describe(s) + " kernel " + std::to_string(int(kind)) +
                               " reverse " + std::to_string(reverse);
                    };
                    for (size_t i = 0; i < got.bytes.size(); ++i) {
                        if (!got.IsPixel(i)) {
                            ASSERT_EQ(got.bytes[i], kGuard) << what() << ": guard byte " << i;
                        }
                    }
                    ASSERT_EQ(got.bytes, want.bytes) << what();
                }
            }
        }
    }
}

TEST(KernelPaths, KeyingInPlaceGivesThePortableResult) {
    // A host may hand the layer's own rows as the output: every path then
    // reads each layer byte before it writes it.
    const Table table = StandardTable();
    for (const uint32_t width : {1u, 9u, 17u, 41u, 289u}) {
        for (const Matte kind : {Matte::alpha, Matte::luma}) {
            for (const bool reverse : {false, true}) {
                Frame layer(width, 2, 4, 1, false), matte(width, 2, 0, 3, true), want(width, 2, 4, 1, false);
                layer.Randomise(width * 3);
                matte.Randomise(width * 5);
                const auto run = [&](const vk::KernelPath& path, uint8_t* output) {
                    if (kind == Matte::luma) {
                        path.luma(layer.Row(0), output, layer.rowbytes, layer.rowbytes, width, 2, matte.Row(0),
                                  matte.rowbytes, table.data(), reverse);
                    } else {
                        path.alpha(layer.Row(0), output, layer.rowbytes, layer.rowbytes, width, 2, matte.Row(0),
                                   matte.rowbytes, reverse);
                    }
                };
                run(Portable(), want.Row(0));
                const std::vector<uint8_t> before = layer.bytes;
                for (const vk::KernelPath& path : AvailablePaths()) {
                    layer.bytes = before;
                    run(path, layer.Row(0));
                    ASSERT_EQ(layer.Pixels(), want.Pixels())
                        << path.name << " width " << width << " kernel " << int(kind) << " reverse " << reverse;
                }
            }
        }
    }
}

TEST(KernelPaths, PassThroughCopiesPixelsOnly) {
    // Rows back to back with one stride (one block copy, either way up),
    // and mixed strides (row by row); zero sizes copy nothing.
    struct Case {
        uint32_t width, height, sourcePad, outputPad;
        bool sourceUp, outputUp;
    };
    const Case cases[] = {{5, 4, 0, 0, false, false}, {5, 4, 0, 0, true, true},  {5, 4, 0, 0, false, true},
                          {5, 4, 8, 0, false, false}, {5, 4, 0, 12, true, true}, {3, 1, 4, 4, true, false},
                          {0, 3, 0, 0, false, false}, {4, 0, 0, 0, false, false}};
    for (const Case& c : cases) {
        Frame source(c.width, c.height, c.sourcePad, 0, c.sourceUp);
        Frame output(c.width, c.height, c.outputPad, 0, c.outputUp);
        source.Randomise(c.width + c.height);
        source.Poison(true);
        output.Poison(true);
        vk::CopyPassThrough(source.Row(0), source.rowbytes, output.Row(0), output.rowbytes, c.width, c.height);
        source.Poison(false);
        output.Poison(false);
        EXPECT_EQ(output.Pixels(), source.Pixels()) << c.width << "x" << c.height;
        for (size_t i = 0; i < output.bytes.size(); ++i) {
            if (!output.IsPixel(i)) {
                ASSERT_EQ(output.bytes[i], kGuard) << c.width << "x" << c.height << " byte " << i;
            }
        }
    }
}

}  // namespace
