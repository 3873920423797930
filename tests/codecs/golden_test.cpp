// Every committed picture decodes to the pixels the host has always given
// for it. The checksums were recorded from the build before the codec
// table (stb_image for every format), with three deliberate differences:
// - sixteen-bit samples are narrowed to the nearest 8-bit value, where the
//   host took the high byte (the values below are stb's own 16-bit output
//   rounded); 16-bit PNM, which that build could not read, equals the PNG
//   with the same samples;
// - JPEG through libjpeg-turbo differs from stb by at most 2 levels, except
//   where stb upsamples 4:2:2 chroma wrongly in the last odd column (the
//   libjpeg value is listed; builds without it keep stb's);
// - 16-bit PSD is read at 16 bits and its white matte removed within range.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/module_under_test.h"

namespace {

struct Golden {
    const char* file;
    uint32_t width, height, parNum, parDen;
    bool narrowed;
    uint64_t pixels;         // the table's reader in every build
    uint64_t libjpegPixels;  // JPEG in builds with libjpeg-turbo (0: the same as pixels)
};

const Golden kGolden[] = {
    {"examples/layer.png", 640, 360, 1, 1, false, 0x3d65d39c59977ff8, 0},
    {"examples/matte-alpha-landscape.png", 480, 270, 1, 1, false, 0xc142f9587cfba863, 0},
    {"examples/matte-alpha-portrait.png", 180, 320, 1, 1, false, 0x72d3e7f1677c7be3, 0},
    {"examples/matte-luma-landscape.png", 320, 180, 1, 1, false, 0x4350e83f321e2e83, 0},
    {"examples/matte-luma-portrait.png", 180, 320, 1, 1, false, 0x5ff0022f50346aa3, 0},
    {"tests/render/golden/disc-alpha.png", 48, 27, 1, 1, false, 0x73b5b290393bcb23, 0},
    {"tests/render/golden/disc-alpha-reverse.png", 48, 27, 1, 1, false, 0xd84dbf2a3e2651b3, 0},
    {"tests/render/golden/gradient-luma.png", 48, 27, 1, 1, false, 0xd3376f393f8398a3, 0},
    {"tests/render/golden/gradient-luma-reverse.png", 48, 27, 1, 1, false, 0xae3068716c87fcfb, 0},
    {"tests/render/inputs/sixteen-bit.png", 4, 2, 1, 1, true, 0x48073949bc0afdf3, 0},
    {"tests/render/inputs/transparent-pixel.gif", 1, 1, 1, 1, false, 0x315446a086a23133, 0},
    {"tests/codecs/fixtures/rgba8.png", 7, 5, 1, 1, false, 0xcfa8ea03684b07d7, 0},
    {"tests/codecs/fixtures/rgb8-trns.png", 7, 5, 1, 1, false, 0xc4d36fa1a9af9d99, 0},
    {"tests/codecs/fixtures/grey1.png", 13, 3, 1, 1, false, 0xb507fc93eefcf347, 0},
    {"tests/codecs/fixtures/grey4-trns.png", 7, 5, 1, 1, false, 0xc8afa01242f2b1ea, 0},
    {"tests/codecs/fixtures/grey-alpha8.png", 7, 5, 1, 1, false, 0xfa85308a9a223f1a, 0},
    {"tests/codecs/fixtures/palette4-trns.png", 9, 4, 1, 1, false, 0x24820ceddf46aba7, 0},
    {"tests/codecs/fixtures/palette8.png", 7, 5, 1, 1, false, 0xded3277d424bf7f9, 0},
    {"tests/codecs/fixtures/rgba8-interlaced.png", 11, 9, 1, 1, false, 0x0b5f98545bb6a777, 0},
    {"tests/codecs/fixtures/ratio-gamma.png", 7, 5, 10, 11, false, 0x8834a3c612f563f4, 0},
    {"tests/codecs/fixtures/rgba16.png", 7, 5, 1, 1, true, 0xe4f547493a405b81, 0},
    {"tests/codecs/fixtures/rgb16-trns.png", 7, 5, 1, 1, true, 0x4dd7d94366fd0a12, 0},
    {"tests/codecs/fixtures/grey16-interlaced.png", 11, 9, 1, 1, true, 0x812752461b7fb889, 0},
    {"tests/codecs/fixtures/grey16-twin.png", 7, 5, 1, 1, true, 0x1d691b0ae4c2b5f3, 0},
    {"tests/codecs/fixtures/rgb16-twin.png", 7, 5, 1, 1, true, 0x53983ed35843dc24, 0},
    {"tests/codecs/fixtures/grey16.pgm", 7, 5, 1, 1, true, 0x1d691b0ae4c2b5f3, 0},
    {"tests/codecs/fixtures/rgb16.ppm", 7, 5, 1, 1, true, 0x53983ed35843dc24, 0},
    {"tests/codecs/fixtures/grey8.pgm", 7, 5, 1, 1, false, 0x8e7ff2f25860461b, 0},
    {"tests/codecs/fixtures/rgb8.ppm", 7, 5, 1, 1, false, 0x8834a3c612f563f4, 0},
    {"tests/codecs/fixtures/yuv420.jpg", 19, 13, 1, 1, false, 0xb218915f9ca25833, 0xb8a3fdc2bdebca2f},
    {"tests/codecs/fixtures/yuv422.jpg", 19, 13, 1, 1, false, 0xe1c7fb60206f7c57, 0xb983faa982947320},
    {"tests/codecs/fixtures/yuv444.jpg", 19, 13, 1, 1, false, 0xb55a32a30ccba11c, 0x3b98ced68cd8d575},
    {"tests/codecs/fixtures/grey.jpg", 19, 13, 1, 1, false, 0x81bcb3c85ddf5936, 0x9f666a17f089936f},
    {"tests/codecs/fixtures/cmyk.jpg", 9, 6, 1, 1, false, 0x6683e86234d4f76a, 0xbf3648f981a28270},
    {"tests/codecs/fixtures/progressive.jpg", 19, 13, 1, 1, false, 0xb218915f9ca25833, 0xb8a3fdc2bdebca2f},
    {"tests/codecs/fixtures/interlaced.gif", 6, 11, 1, 1, false, 0x30a5b4c2e3dc398e, 0},
    {"tests/codecs/fixtures/screen-offset.gif", 9, 7, 1, 1, false, 0x0a843fac96da4093, 0},
    {"tests/codecs/fixtures/rgb24.bmp", 7, 5, 1, 1, false, 0x54682ea83dc7ca91, 0},
    {"tests/codecs/fixtures/rgba32.bmp", 7, 5, 1, 1, false, 0xcfa8ea03684b07d7, 0},
    {"tests/codecs/fixtures/rgba.tga", 7, 5, 1, 1, false, 0xcfa8ea03684b07d7, 0},
    {"tests/codecs/fixtures/rgb-rle.tga", 7, 5, 1, 1, false, 0x54682ea83dc7ca91, 0},
    {"tests/codecs/fixtures/rgb8.psd", 7, 5, 1, 1, false, 0x8834a3c612f563f4, 0},
    {"tests/codecs/fixtures/rgb8-rle.psd", 7, 5, 1, 1, false, 0x8834a3c612f563f4, 0},
    {"tests/codecs/fixtures/rgba8-matte.psd", 7, 5, 1, 1, false, 0x66760bb91464e195, 0},
    {"tests/codecs/fixtures/rgba16.psd", 7, 5, 1, 1, true, 0xe54bb82bfe4a6594, 0},
    {"tests/codecs/fixtures/rgba.pic", 3, 2, 1, 1, false, 0x7e723607eb1c5e5b, 0},
};

TEST(CodecGolden, CommittedPicturesDecodeToTheirRecordedPixels) {
    for (const Golden& g : kGolden) {
        const std::vector<uint8_t> bytes = codectest::SourceFile(g.file);
        const hostsim::ImageInfo info = hostsim::DecodeImageInfo(bytes);
        EXPECT_EQ(info.width, g.width) << g.file;
        EXPECT_EQ(info.height, g.height) << g.file;
        EXPECT_EQ(info.parNum, g.parNum) << g.file;
        EXPECT_EQ(info.parDen, g.parDen) << g.file;
        const hostsim::Image picture = hostsim::DecodeImage(bytes);
        ASSERT_EQ(picture.width, g.width) << g.file;
        ASSERT_EQ(picture.height, g.height) << g.file;
        ASSERT_EQ(picture.rgba.size(), size_t{g.width} * g.height * 4) << g.file;
        EXPECT_EQ(picture.parNum, g.parNum) << g.file;
        EXPECT_EQ(picture.parDen, g.parDen) << g.file;
        EXPECT_EQ(picture.narrowed, g.narrowed) << g.file;
        uint64_t expected = g.pixels;
#if defined(VARNEL_CODEC_LIBRARIES)
        if (g.libjpegPixels != 0) expected = g.libjpegPixels;
#endif
        EXPECT_EQ(codectest::Checksum(picture.rgba), expected) << g.file << std::hex << " gave "
                                                               << codectest::Checksum(picture.rgba);
    }
}

// The stb readers (the Windows build's) give the recorded pixels on every
// build: they are what a build without the libraries decodes with.
TEST(CodecGolden, StbReadersGiveTheRecordedPixels) {
    for (const Golden& g : kGolden) {
        const std::vector<uint8_t> bytes = codectest::SourceFile(g.file);
        const hostsim::Codec* codec = hostsim::CodecForBytes(bytes);
        ASSERT_NE(codec, nullptr) << g.file;
        hostsim::Image picture;
        if (codec->name == "PNG") {
            picture = hostsim::codecs::ReadPngWithStb(bytes);
        } else if (codec->name == "JPEG") {
            picture = hostsim::codecs::ReadJpegWithStb(bytes);
        } else if (codec->name == "GIF") {
            picture = hostsim::codecs::ReadGifWithStb(bytes);
        } else {
            continue;
        }
        EXPECT_EQ(picture.narrowed, g.narrowed) << g.file;
        EXPECT_EQ(picture.parNum, g.parNum) << g.file;
        EXPECT_EQ(codectest::Checksum(picture.rgba), g.pixels) << g.file;
    }
}

// Asked for blue-green-red-alpha, every reader gives the same picture with
// red and blue exchanged, whether its library swaps or the table does.
TEST(CodecGolden, EveryFormatDecodesInEitherPixelOrder) {
    for (const Golden& g : kGolden) {
        const std::vector<uint8_t> bytes = codectest::SourceFile(g.file);
        const hostsim::Image rgba = hostsim::DecodeImage(bytes);
        const hostsim::Image bgra = hostsim::DecodeImage(bytes, hostsim::PixelOrder::Bgra);
        EXPECT_EQ(rgba.order, hostsim::PixelOrder::Rgba) << g.file;
        EXPECT_EQ(bgra.order, hostsim::PixelOrder::Bgra) << g.file;
        ASSERT_EQ(bgra.width, rgba.width) << g.file;
        ASSERT_EQ(bgra.height, rgba.height) << g.file;
        ASSERT_EQ(bgra.rgba.size(), rgba.rgba.size()) << g.file;
        EXPECT_EQ(bgra.narrowed, rgba.narrowed) << g.file;
        EXPECT_EQ(bgra.parNum, rgba.parNum) << g.file;
        EXPECT_EQ(bgra.parDen, rgba.parDen) << g.file;
        size_t wrong = 0;
        for (size_t i = 0; i < rgba.rgba.size(); i += 4) {
            const uint8_t* a = &rgba.rgba[i];
            const uint8_t* b = &bgra.rgba[i];
            wrong += b[0] != a[2] || b[1] != a[1] || b[2] != a[0] || b[3] != a[3];
        }
        EXPECT_EQ(wrong, 0u) << g.file << ": pixels not the swapped ones";
    }
    const std::string path = testsupport::SourceDir() + "/tests/codecs/fixtures/yuv420.jpg";
    EXPECT_EQ(hostsim::ReadImage(path, hostsim::PixelOrder::Bgra).rgba,
              hostsim::DecodeImage(hostsim::ReadFileBytes(path), hostsim::PixelOrder::Bgra).rgba);
}

// GIF: the first frame over a transparent screen; outside the frame, the
// background colour when the background index is not 0.
TEST(CodecGolden, GifBackgroundOutsideTheFrameInItsOwnColour) {
    std::vector<uint8_t> bytes = codectest::SourceFile("tests/codecs/fixtures/screen-offset.gif");
    ASSERT_EQ(bytes[10] & 0x80, 0);  // no global table: the fixture's frame has a local one
    const hostsim::Image transparent = hostsim::DecodeImage(bytes);
    EXPECT_EQ(transparent.rgba[3], 0);  // (0, 0) lies outside the frame at (2, 1)
    // The same picture with a global table and background index 2.
    std::vector<uint8_t> withTable(bytes.begin(), bytes.begin() + 13);
    withTable[10] = 0x80 | 0x02;  // a global table of 8 entries
    withTable[11] = 2;
    for (int i = 0; i < 8; ++i) {
        const uint8_t entry[3] = {uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i)};
        withTable.insert(withTable.end(), entry, entry + 3);
    }
    withTable.insert(withTable.end(), bytes.begin() + 13, bytes.end());
    const hostsim::Image painted = hostsim::DecodeImage(withTable);
    const hostsim::Image stb = hostsim::codecs::ReadGifWithStb(withTable);
    EXPECT_EQ(painted.rgba, stb.rgba);
    const uint8_t corner[4] = {12, 102, 202, 255};
    EXPECT_TRUE(std::equal(corner, corner + 4, painted.rgba.begin()));
    // Inside the frame the pixels are the frame's, as without the table.
    const size_t inside = (size_t{2} * 9 + 3) * 4;
    EXPECT_TRUE(std::equal(painted.rgba.begin() + inside, painted.rgba.begin() + inside + 4,
                           transparent.rgba.begin() + inside));
}

}  // namespace
