// The codec table: formats recognised by their bytes, writers chosen by
// the name's extension, and the refusals a user sees before any work.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/codecs/codec.h"
#include "hostsim/core/error.h"
#include "tests/codecs/codec_test_support.h"

namespace {

TEST(CodecTable, RecognisesEveryFixtureByItsBytes) {
    const struct {
        const char* file;
        const char* codec;
    } cases[] = {
        {"rgba8.png", "PNG"},     {"yuv420.jpg", "JPEG"},   {"progressive.jpg", "JPEG"}, {"interlaced.gif", "GIF"},
        {"rgb24.bmp", "BMP"},     {"rgba.tga", "TGA"},      {"rgb-rle.tga", "TGA"},      {"rgb8.psd", "PSD"},
        {"rgba.pic", "PIC"},      {"grey8.pgm", "PNM"},     {"rgb16.ppm", "PNM"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = codectest::SourceFile(std::string("tests/codecs/fixtures/") + c.file);
        const hostsim::Codec* codec = hostsim::CodecForBytes(bytes);
        // Stops the test here, because the next line reads through the pointer.
        ASSERT_NE(codec, nullptr) << c.file;
        EXPECT_EQ(codec->name, c.codec) << c.file;
    }
    // The file is cut short and still recognised, so recognition does not depend on the picture
    // being decodable.
    const std::vector<uint8_t> hdr = codectest::SourceFile("tests/codecs/hostile/hdr-truncated.hdr");
    ASSERT_NE(hostsim::CodecForBytes(hdr), nullptr);
    EXPECT_EQ(hostsim::CodecForBytes(hdr)->name, "HDR");
    // Recognised from the bytes alone (no name is given), and nothing from bytes no reader knows.
    EXPECT_EQ(hostsim::CodecForBytes(codectest::SourceFile("examples/layer.png"))->name, "PNG");
    EXPECT_EQ(hostsim::CodecForBytes(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), nullptr);
    // No bytes at all give null like unknown ones, and callers must check for it before using the
    // codec.
    EXPECT_EQ(hostsim::CodecForBytes({}), nullptr);
}

TEST(CodecTable, WriterFollowsTheExtensionInAnyCase) {
    // Only the last dot of the last path component counts: x.tar.gz is looked up as .gz, and the
    // dot in dir.png/file belongs to the folder. A name that only starts with a dot, or ends with
    // one, has no usable extension.
    const struct {
        const char* path;
        const char* codec;  // null: no codec for the name
    } cases[] = {
        {"out.png", "PNG"},           {"a/b/OUT.PNG", "PNG"},  {"C:\\frames\\k.Tga", "TGA"}, {"x.bmp", "BMP"},
        {"x.jpeg", "JPEG"},           {"x.JPG", "JPEG"},       {"x.pgm", "PNM"},             {"x.tar.gz", nullptr},
        {"noextension", nullptr},     {"dir.png/file", nullptr}, {".png", nullptr},          {"x.", nullptr},
    };
    for (const auto& c : cases) {
        // This lookup says which format a name stands for, not whether it can be written: x.jpeg
        // finds JPEG here, while CodecToWrite refuses out.jpg in the next test.
        const hostsim::Codec* codec = hostsim::CodecForName(c.path);
        if (c.codec == nullptr) {
            EXPECT_EQ(codec, nullptr) << c.path;
        } else {
            ASSERT_NE(codec, nullptr) << c.path;
            EXPECT_EQ(codec->name, c.codec) << c.path;
        }
    }
}

TEST(CodecTable, OutputNamesWithoutAWriterAreRefusedInOneLine) {
    // The refusals come in steps: a format that cannot carry alpha, a known format without a
    // writer, an extension that no codec has, and no extension. The path is repeated as the user
    // typed it, capitals included, and the last two messages list the extensions that would work.
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"out.jpg", "out.jpg: JPEG cannot carry the alpha channel"},
        {"shots/a.PPM", "shots/a.PPM: PNM cannot carry the alpha channel"},
        {"a.psd", "a.psd: PSD is not written by this host"},
        {"a.xyz", "a.xyz: no format this host writes has the extension .xyz (it writes .png, .bmp, .tga)"},
        {"frame", "frame: the name has no extension (it writes .png, .bmp, .tga)"},
    };
    for (const auto& c : cases) {
        try {
            // The result is not needed, since each of these paths must throw. Returning normally
            // leads to the failure on the next line.
            hostsim::CodecToWrite(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const hostsim::Error& e) {
            EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Output);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Encoding refuses the same way, before any work.
        EXPECT_THROW(hostsim::EncodeImage(c.path, codectest::Pattern(2, 2, 1)), hostsim::Error) << c.path;
    }
    // The three formats named in the refusals above, one of them in capitals. What CodecToWrite
    // returns must have both a writer and room for alpha, so callers need not test either again.
    for (const char* path : {"k.png", "k.bmp", "k.TGA"}) {
        const hostsim::Codec& codec = hostsim::CodecToWrite(path);
        EXPECT_NE(codec.write, nullptr);
        EXPECT_TRUE(codec.carriesAlpha);
    }
}

TEST(CodecTable, DialogFilterListsWhatTheHostReads) {
    // Both strings are compared whole, so the order of the codecs counts as well. Eight formats
    // give eleven patterns, because JPEG has two extensions and PNM three; a codec added to the
    // dialog changes both lines.
    EXPECT_EQ(hostsim::DialogFilterDescription(), "Image files (PNG, JPEG, BMP, TGA, GIF, PSD, PIC, PNM)");
    EXPECT_EQ(hostsim::DialogFilterPatterns(), "*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.gif;*.psd;*.pic;*.pnm;*.ppm;*.pgm");
    for (const char* name : {"m.png", "dir/M.JPEG", "m.pgm", "m.pic"}) EXPECT_TRUE(hostsim::IsReadableName(name)) << name;
    // HDR is recognised only to be refused, so it is not offered.
    for (const char* name : {"m.hdr", "m.txt", "m", "m.png.txt"}) EXPECT_FALSE(hostsim::IsReadableName(name)) << name;
    for (const hostsim::Codec& codec : hostsim::Codecs()) {
        EXPECT_FALSE(codec.extensions.empty()) << codec.name;
        // The stored extensions include their dot, as in .png.
        for (std::string_view ext : codec.extensions) EXPECT_EQ(ext.front(), '.') << codec.name;
    }
}

}  // namespace
