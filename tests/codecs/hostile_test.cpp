// Hostile and broken files: each is refused with one line naming the real
// cause (or, where the file is valid, decoded correctly), by every reader
// the host has for its format. The fixtures in tests/codecs/hostile made
// stb_image 2.27 write out of bounds, pass a null pointer to memcpy,
// overflow a signed int, read twice its buffer or loop for ever.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "hostsim/core/error.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/module_under_test.h"

namespace {

using Reader = std::function<hostsim::Image(std::span<const uint8_t>)>;

// Every reader a format has in this build: the table's, and the stb one
// where the table uses a library.
std::vector<std::pair<const char*, Reader>> ReadersFor(std::span<const uint8_t> bytes) {
    std::vector<std::pair<const char*, Reader>> readers{{"table", [](auto b) { return hostsim::DecodeImage(b); }}};
    const hostsim::Codec* codec = hostsim::CodecForBytes(bytes);
    if (codec == nullptr) return readers;
    if (codec->name == "PNG") readers.emplace_back("stb", &hostsim::codecs::ReadPngWithStb);
    if (codec->name == "JPEG") readers.emplace_back("stb", &hostsim::codecs::ReadJpegWithStb);
    if (codec->name == "GIF") readers.emplace_back("stb", &hostsim::codecs::ReadGifWithStb);
    return readers;
}

TEST(CodecHostile, BrokenFilesAreRefusedWithTheirCause) {
    const struct {
        const char* file;
        const char* reason;  // the message starts with it
    } cases[] = {
        {"tests/codecs/hostile/png-bad-header-crc.png", "PNG picture is damaged"},
        // One pixel byte of a stored deflate block flipped: the stream still
        // inflates and its Adler-32 is not checked, so the chunk's CRC must
        // refuse it.
        {"tests/codecs/hostile/png-idat-byte-flipped.png", "PNG picture is damaged"},
        {"tests/codecs/hostile/jpeg-huffman-overflow.jpg", "JPEG picture is damaged: a Huffman table holds more than 256 codes"},
        {"tests/codecs/hostile/jpeg-undefined-huffman-table.jpg",
         "JPEG picture is damaged: a scan uses a Huffman table the file does not define"},
        {"tests/codecs/hostile/jpeg-small-file-large-size.jpg",
         "JPEG picture is truncated: its coded data is too short for 11267 x 4109"},
        {"tests/codecs/hostile/pgm-long-number.pgm", "too large: 1099511627776 x 1"},
        {"tests/codecs/hostile/hdr-truncated.hdr", "Radiance HDR pictures are not read by this host"},
        {"tests/codecs/hostile/tga-truncated-large.tga", "TGA picture is truncated: its pixels need"},
        {"tests/render/inputs/truncated.png", "PNG picture is"},
        {"tests/render/inputs/huge-dimensions.png", "too large: 100000 x 100000"},
        {"tests/render/inputs/too-many-pixels.png", "too large: 9000 x 9000"},
        {"tests/render/inputs/huge-bmp.bmp", "too large: 1073741824 x 2"},
        {"tests/render/inputs/empty.png", "empty file"},
        {"tests/render/inputs/not-an-image.png", "not a picture in a format this host reads (PNG, JPEG,"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = codectest::SourceFile(c.file);
        for (const auto& [name, read] : ReadersFor(bytes)) {
            try {
                read(bytes);
                ADD_FAILURE() << c.file << " (" << name << ") decoded";
            } catch (const hostsim::Error& e) {
                const std::string text = e.what();
                EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Input);
                EXPECT_EQ(text.rfind(c.reason, 0), 0u) << c.file << " (" << name << "): " << text;
                EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            }
        }
    }
}

TEST(CodecHostile, TruncatedFilesOfEveryFormatAreRefused) {
    for (const char* file : {"rgba8.png", "rgba8-interlaced.png", "rgba16.png", "yuv420.jpg", "progressive.jpg",
                             "rgb24.bmp", "rgba.tga", "rgb-rle.tga", "rgb8.psd", "rgb8-rle.psd", "rgba.pic",
                             "grey8.pgm", "rgb16.ppm"}) {
        const std::vector<uint8_t> whole = codectest::SourceFile(std::string("tests/codecs/fixtures/") + file);
        for (const size_t keep : {whole.size() / 3, whole.size() * 2 / 3}) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
            for (const auto& [name, read] : ReadersFor(cut)) {
                try {
                    read(cut);
                    ADD_FAILURE() << file << " cut to " << keep << " (" << name << ") decoded";
                } catch (const hostsim::Error& e) {
                    EXPECT_NE(std::string(e.what()), "") << file;
                }
            }
        }
    }
}

TEST(CodecHostile, ValidFilesThatBrokeStbDecodeCorrectly) {
    // An empty IDAT before the data is valid PNG (stb copied from a null pointer).
    const std::vector<uint8_t> png = codectest::SourceFile("tests/codecs/hostile/png-empty-idat.png");
    for (const auto& [name, read] : ReadersFor(png)) {
        const hostsim::Image picture = read(png);
        EXPECT_EQ(picture.rgba, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40})) << name;
    }
    // A 16-bit PGM of 3 x 2 (stb handed back 8-bit data the host read as 16-bit).
    const std::vector<uint8_t> pgm = codectest::SourceFile("tests/codecs/hostile/pgm-16-bit.pgm");
    const hostsim::Image grey = hostsim::DecodeImage(pgm);
    ASSERT_EQ(grey.width, 3u);
    ASSERT_EQ(grey.height, 2u);
    EXPECT_TRUE(grey.narrowed);
    // Samples 0, 257, 32767, 32768, 65280, 65535, to the nearest of 255 steps.
    const uint8_t levels[6] = {0, 1, 127, 128, 254, 255};
    for (size_t i = 0; i < 6; ++i) {
        const uint8_t expected[4] = {levels[i], levels[i], levels[i], 255};
        EXPECT_TRUE(std::equal(expected, expected + 4, grey.rgba.begin() + std::ptrdiff_t(i * 4))) << i;
    }
}

TEST(CodecHostile, PnmHeadersAreReadStrictly) {
    const struct {
        std::string bytes;
        const char* reason;  // null: decodes to one grey pixel of 7
    } cases[] = {
        {"P5 1 1 255\n\x07", nullptr},
        {"P5\n# a comment\n1 1\n# another\n255\n\x07", nullptr},
        {"P5 1 1 255", "PNM picture is damaged: no blank after its header"},
        {"P5 1 1", "PNM picture is truncated: it ends before its largest value"},
        {"P5 1 x 255\n\x07", "PNM picture is damaged: no number for its height"},
        {"P5 1 1 0\n\x07", "PNM picture is damaged: largest value 0 is not 1 to 65535"},
        {"P5 1 1 65536\n\x07\x07", "PNM picture is damaged: largest value 65536"},
        {"P6 2 1 255\n\x07\x07\x07", "PNM picture is truncated: its samples end early"},
        {"P5 0 1 255\n", "empty picture: 0 x 1"},
        {"P5 16385 1 255\n", "too large: 16385 x 1"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        try {
            const hostsim::Image picture = hostsim::DecodeImage(bytes);
            EXPECT_EQ(c.reason, nullptr) << c.bytes;
            EXPECT_EQ(picture.rgba, (std::vector<uint8_t>{7, 7, 7, 255})) << c.bytes;
        } catch (const hostsim::Error& e) {
            ASSERT_NE(c.reason, nullptr) << c.bytes << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
        }
    }
}

TEST(CodecHostile, FilesAreReadWhereTheyAreAndNamedInMessages) {
    const std::string missing = testsupport::SourceDir() + "/tests/codecs/fixtures/no-such-file.png";
    try {
        hostsim::ReadImage(missing);
        ADD_FAILURE();
    } catch (const hostsim::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(missing + ": ", 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), missing.size() + 2) << e.what();
    }
    const std::string truncated = testsupport::SourceDir() + "/tests/render/inputs/truncated.png";
    try {
        hostsim::ReadImageInfo(truncated);  // the header is whole: only the pixels are cut
        hostsim::ReadImage(truncated);
        ADD_FAILURE();
    } catch (const hostsim::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(truncated + ": PNG picture is", 0), 0u) << e.what();
    }
}

}  // namespace
