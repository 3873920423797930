// Writers: what they write reads back to the same pixels, through the
// host's readers and, for PNG, as one valid zlib stream however many
// threads compressed it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <zlib.h>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "hostsim/core/error.h"
#include "hostsim/io/path.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/module_under_test.h"

namespace {

// The IDAT chunks of a PNG, checked for their CRCs, joined.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& png, size_t* chunks) {
    // A PNG opens with an 8-byte signature, followed by chunks of length, type, data and CRC,
    // which take 12 bytes beside the data. The count starts from zero on each call, so a caller
    // can pass the same variable for several files.
    std::vector<uint8_t> data;
    *chunks = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = hostsim::codecs::ReadBe32(&png[at]);
        EXPECT_LE(size_t{length} + 12, png.size() - at);
        // The CRC covers the 4 type bytes and the data but not the length. A chunk at offset 8
        // with 10 data bytes is summed over 14 bytes from offset 12, and its stored CRC lies at
        // offset 26.
        const uint32_t crc = uint32_t(crc32(0L, &png[at + 4], uInt(length + 4)));
        EXPECT_EQ(crc, hostsim::codecs::ReadBe32(&png[at + 8 + length])) << "chunk at " << at;
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            data.insert(data.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length));
            ++*chunks;
        }
        at += size_t{12} + length;
    }
    return data;
}

// The picture must be in red-green-blue-alpha order, since its bytes are compared one for one with
// the decoded ones. A failed ASSERT leaves only this helper: the failure is recorded and the
// calling test goes on.
void ExpectReadsBack(const std::vector<uint8_t>& encoded, const hostsim::Image& picture, const std::string& what) {
    const hostsim::Image back = hostsim::DecodeImage(encoded);
    ASSERT_EQ(back.width, picture.width) << what;
    ASSERT_EQ(back.height, picture.height) << what;
    EXPECT_TRUE(back.rgba == picture.rgba) << what;
    EXPECT_FALSE(back.narrowed) << what;
    // A PNG must also satisfy stb, so a file that only the table's reader accepts is not enough.
    if (hostsim::CodecForBytes(encoded)->name == "PNG") {
        EXPECT_TRUE(hostsim::codecs::ReadPngWithStb(encoded).rgba == picture.rgba) << what << " (stb)";
    }
}

TEST(CodecWriters, PngReadsBackForEveryFilterLevelAndThreadCount) {
    // PNG filters predict from the pixel to the left and the row above, and count a missing
    // neighbour as zero. The one-pixel picture has neither neighbour, and the narrow and flat ones
    // are mostly such edges.
    const hostsim::Image pictures[] = {codectest::Pattern(1, 1, 1), codectest::Pattern(3, 2, 2),
                                       codectest::Pattern(7, 5, 3), codectest::Pattern(333, 3, 4),
                                       codectest::Pattern(1, 300, 5)};
    for (const hostsim::Image& picture : pictures) {
        // The bound is itself a value the writer accepts, hence <= and not <.
        for (int filter = 0; filter <= hostsim::codecs::kPngFilterChoice; ++filter) {
            for (const int level : {0, 1, 2, 9}) {
                // These pictures come to a few kilobytes of rows at most, so three threads are
                // given less than one 1 MiB slice to share.
                for (const unsigned threads : {1u, 3u}) {
                    hostsim::codecs::PngWriteOptions options;
                    options.filter = filter;
                    options.level = level;
                    options.threads = threads;
                    ExpectReadsBack(hostsim::codecs::WritePng(picture, options), picture,
                                    std::to_string(picture.width) + "x" + std::to_string(picture.height) + " filter " +
                                        std::to_string(filter) + " level " + std::to_string(level));
                }
            }
        }
    }
}

TEST(CodecWriters, SplitDeflateIsOneZlibStream) {
    // Large enough for several slices (one per 1 MiB of rows).
    const hostsim::Image picture = codectest::PhotoLike(1024, 1100);
    // A row is one filter byte and four bytes a pixel, so 4097 bytes; 1100 rows make 4506700, a
    // little over four times 1 MiB.
    const size_t raw = size_t{1024 * 4 + 1} * 1100;
    const std::vector<uint8_t> single = hostsim::codecs::WritePng(picture, {2, 2, 1});
    for (const unsigned threads : {1u, 4u, 7u}) {
        hostsim::codecs::PngWriteOptions options;
        options.threads = threads;
        const std::vector<uint8_t> png = hostsim::codecs::WritePng(picture, options);
        size_t chunks = 0;
        const std::vector<uint8_t> stream = ImageData(png, &chunks);
        // Four whole slices of 1048576 bytes fit into 4506700, so one thread gives one chunk, four
        // give four, and seven still give four.
        EXPECT_EQ(chunks, std::min(threads, 4u)) << threads;  // each slice (1 MiB at least) its own IDAT
        // zlib's own inflate takes it whole: one header, one Adler-32 that holds.
        std::vector<uint8_t> rows(raw + 1);
        // uncompress reads the room from size and puts the inflated length back there, so it is
        // set anew for each stream. The spare byte in rows lets a stream one byte too long inflate
        // and then fail the size check below.
        uLongf size = uLongf(rows.size());
        ASSERT_EQ(uncompress(rows.data(), &size, stream.data(), uLong(stream.size())), Z_OK) << threads;
        EXPECT_EQ(size, raw) << threads;
        ExpectReadsBack(png, picture, "threads " + std::to_string(threads));
        // Priming each slice with the rows before it keeps the size close to one thread's.
        if (threads == 1) continue;
        EXPECT_LT(double(png.size()), double(single.size()) * 1.02) << threads;
    }
}

TEST(CodecWriters, BmpAndTgaKeepTheAlphaChannel) {
    const hostsim::Image picture = codectest::Pattern(13, 7, 9);
    for (const char* name : {"x.bmp", "x.tga", "x.png"}) {
        // Whole four-byte pixels are compared, so a lost alpha byte fails like a lost colour. The
        // ending of the name picks the writer.
        ExpectReadsBack(hostsim::EncodeImage(name, picture), picture, name);
    }
}

// A picture held blue-green-red-alpha is written as the same file as the
// red-green-blue-alpha one, by every writer, however the PNG is filtered
// and split.
TEST(CodecWriters, EveryWriterGivesTheSameFileFromEitherPixelOrder) {
    const hostsim::Image small = codectest::Pattern(13, 7, 9);
    const hostsim::Image large = codectest::PhotoLike(1024, 1100);  // several slices
    for (const hostsim::Image* rgba : {&small, &large}) {
        hostsim::Image bgra = *rgba;
        bgra.order = hostsim::PixelOrder::Bgra;
        // The order mark and the bytes have to change together to describe the same picture: 10 20
        // 30 40 becomes 30 20 10 40, with green and alpha left in place.
        for (size_t i = 0; i < bgra.rgba.size(); i += 4) std::swap(bgra.rgba[i], bgra.rgba[i + 2]);
        for (const char* name : {"x.png", "x.bmp", "x.tga"}) {
            EXPECT_EQ(hostsim::EncodeImage(name, bgra), hostsim::EncodeImage(name, *rgba)) << name;
        }
        for (int filter = 0; filter <= hostsim::codecs::kPngFilterChoice; ++filter) {
            for (const unsigned threads : {1u, 4u}) {
                hostsim::codecs::PngWriteOptions options;
                options.filter = filter;
                options.threads = threads;
                EXPECT_EQ(hostsim::codecs::WritePng(bgra, options), hostsim::codecs::WritePng(*rgba, options))
                    << rgba->width << " filter " << filter << " threads " << threads;
            }
        }
    }
}

// One thread or all of them: the same pixels, in the file a caller's
// options ask for.
TEST(CodecWriters, EncodeOptionsChooseTheThreadsOfOnePicture) {
    const hostsim::Image picture = codectest::PhotoLike(1024, 1100);
    hostsim::EncodeOptions one;
    one.threads = 1;
    hostsim::EncodeOptions four;
    four.threads = 4;
    const std::vector<uint8_t> single = hostsim::EncodeImage("x.png", picture, one);
    const std::vector<uint8_t> split = hostsim::EncodeImage("x.png", picture, four);
    size_t chunks = 0;
    // Called for its count and its CRC checks; the joined data is dropped.
    ImageData(single, &chunks);
    EXPECT_EQ(chunks, 1u);
    ImageData(split, &chunks);
    // The picture holds four whole slices, as many as there are threads here, so each slice shows
    // up as one chunk.
    EXPECT_EQ(chunks, 4u);
    ExpectReadsBack(single, picture, "one thread");
    ExpectReadsBack(split, picture, "four threads");
}

TEST(CodecWriters, PicturesThatCannotBeWrittenAreRefused) {
    hostsim::Image empty;
    hostsim::Image mismatched = codectest::Pattern(4, 4, 1);
    // 4 x 4 pixels need 64 bytes; with one taken away the size no longer agrees with the buffer.
    mismatched.rgba.pop_back();
    hostsim::Image huge;
    // One past the longest side allowed, the smallest width that breaks the limit.
    huge.width = hostsim::kMaxImageSide + 1;
    huge.height = 1;
    for (const char* name : {"out.png", "out.bmp", "out.tga"}) {
        for (const hostsim::Image* picture : {&empty, &mismatched, &huge}) {
            try {
                hostsim::EncodeImage(name, *picture);
                ADD_FAILURE() << name;
            } catch (const hostsim::Error& e) {
                // A picture that cannot be written is an Output error, where a broken file being
                // read is an Input error. The message opens with the name it was asked to write,
                // as in "out.png: cannot write a ".
                EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Output);
                EXPECT_EQ(std::string(e.what()).rfind(std::string(name) + ": cannot write a ", 0), 0u) << e.what();
            }
        }
    }
}

TEST(CodecWriters, WriteImageWritesTheFormatOfItsName) {
    const std::string dir = testsupport::BinDir() + "/codecs-writer-test";
    std::filesystem::create_directories(hostsim::PathFromUtf8(dir));
    const hostsim::Image picture = codectest::Pattern(5, 4, 3);
    // The names cover an ending in capitals and a UTF-8 letter outside ASCII, so the ending must
    // match in either case and the path must be converted on its way to the file system.
    for (const char* name : {"/k.png", "/k.TGA", "/k\xC3\xA4.bmp"}) {
        const std::string path = dir + name;
        hostsim::WriteImage(path, picture);
        const std::vector<uint8_t> bytes = hostsim::ReadFileBytes(path);
        // Both calls return a pointer into the codec table, so the entry recognised from the bytes
        // must be the very one the name selects.
        EXPECT_EQ(hostsim::CodecForBytes(bytes), hostsim::CodecForName(path)) << name;
        EXPECT_TRUE(hostsim::ReadImage(path).rgba == picture.rgba) << name;
    }
    EXPECT_THROW(hostsim::WriteImage(dir + "/k.jpg", picture), hostsim::Error);
    // JPEG can be read but not written, and the refusal has to come before the file is created.
    EXPECT_FALSE(std::filesystem::exists(hostsim::PathFromUtf8(dir + "/k.jpg")));
}

}  // namespace
