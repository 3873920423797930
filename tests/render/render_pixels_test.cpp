// The keyed pixels: method and reverse, orientation, clipping to a smaller
// output, decoding of real and hostile files, and small end-to-end renders
// against golden images.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "module/render/luma_table.h"
#include "module/support/global_block.h"
#include "stb/stb_image_write.h"
#include "tests/render/render_scene.h"

namespace {

using rendertest::Scene;

// Alpha of every output pixel, rows top first.
std::vector<uint8_t> Alphas(Scene& scene) {
    // Pixels are four bytes with alpha last, so the walk starts at byte 3 and steps by 4. A 4 x 4
    // output gives 16 entries, which tests compare as one vector.
    const hostsim::FrameBytes out = scene.worlds().OutputPixels();
    std::vector<uint8_t> alphas;
    for (size_t i = 3; i < out.size(); i += 4) alphas.push_back(out[i]);
    return alphas;
}

TEST(RenderMethod, MethodAndReverseValues) {
    // Matte colour (200, 100, 50): luma 125, reverse 130; its alpha 10, reverse 245.
    const std::string path = rendertest::WritePicture("method-matte.png", rendertest::Solid(4, 4, 200, 100, 50, 10));
    struct Case {
        int32_t method, reverse;
        uint8_t alpha;
    };
    // The values around the valid ones matter as much as 0, 1 and 2. A method below 1 keys by
    // alpha and one above 2 by luma, so -5 gives 10 and 3 gives 125. A reverse other than 0, even
    // 7 or -1, takes 255 minus the value: 255 - 10 = 245, 255 - 125 = 130.
    const Case cases[] = {
        {0, 0, 10},   {1, 0, 10},   {1, 1, 245},  {1, 7, 245},  {-5, 0, 10}, {2, 0, 125},
        {2, 1, 130},  {3, 0, 125},  {100, -1, 130},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so the method and reverse of one case cannot carry over into
        // the next.
        Scene scene;
        scene.Layer(4, 4);
        scene.Matte(path);
        scene.instance().params().SetMethod(c.method);
        scene.instance().params().SetReverse(c.reverse);
        ASSERT_EQ(scene.Render(), vk::kErrNone);
        EXPECT_EQ(Alphas(scene), std::vector<uint8_t>(16, c.alpha)) << c.method << " " << c.reverse;
        const hostsim::FrameBytes out = scene.worlds().OutputPixels();
        // Keying replaces alpha and leaves the three colour bytes as they were. Layer and output
        // have the same size here, so one index addresses the same pixel in both.
        for (size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(std::memcmp(&out[i], &scene.layerPixels[i], 3), 0);
    }
}

// Both cases expect the true luma, 125. A render that read the zeroed table would give 0, and one
// that needed a handle in OutData would fail in the second case.
TEST(RenderMethod, LumaTableComesThroughOutDataOrIsMadeOnTheSpot) {
    const std::string path = rendertest::WritePicture("method-matte.png", rendertest::Solid(4, 4, 200, 100, 50, 10));
    // A global block whose luma table is all zeros: a kernel given it writes 0.
    uint8_t zeros[vk::kLumaTableSize] = {};
    // Handles are pointers to pointers, so both the table and the block need a named pointer
    // variable whose address can be passed. These locals are declared outside the loop and outlive
    // each render that may follow them.
    void* zeroTable = zeros;
    vk::GlobalBlock zeroBlock{};
    zeroBlock.lumaTable = &zeroTable;
    void* zeroBlockPointer = &zeroBlock;
    struct Case {
        const char* name;
        bool zeroIn;   // InData's handle names the zero table
        bool noOut;    // OutData carries no handle
    };
    for (const Case& c : {Case{"InData's handle is not the one read", true, false},
                          Case{"no handle in OutData", false, true}}) {
        Scene scene;
        scene.Layer(4, 4);
        scene.Matte(path);
        scene.instance().params().SetMethod(2);
        // The session's own handles are kept here and put back right after the render, before any
        // check. Code that runs later, the scene's teardown included, then sees those and not the
        // block on this test's stack.
        const vk::Handle in = scene.instance().In().globalData, out = scene.instance().Out().globalData;
        if (c.zeroIn) scene.instance().In().globalData = &zeroBlockPointer;
        if (c.noOut) scene.instance().Out().globalData = nullptr;
        const int32_t code = scene.Render();
        scene.instance().In().globalData = in;
        scene.instance().Out().globalData = out;
        EXPECT_EQ(code, vk::kErrNone) << c.name;
        EXPECT_EQ(Alphas(scene), std::vector<uint8_t>(16, 125)) << c.name;
    }
}

TEST(RenderOrientation, ScaledAsymmetricMatteComesOutUpright) {
    // 4 x 2 picture: top-left pixel opaque, the rest transparent; fitted
    // into a 16 x 8 layer (scaled by 4).
    hostsim::Image picture = rendertest::Solid(4, 2, 0, 0, 0, 0);
    // Byte 3 is the alpha of the first pixel, the top-left one. With a single opaque corner a flip
    // or a mirroring shows: upside down it would land at a[112], left to right at a[15].
    picture.rgba[3] = 255;
    const std::string path = rendertest::WritePicture("orientation.png", picture);
    Scene scene;
    scene.Layer(16, 8);
    scene.Matte(path);
    ASSERT_EQ(scene.Render(), vk::kErrNone);
    const std::vector<uint8_t> a = Alphas(scene);
    // The bounds are loose because the resampler blends neighbouring pixels when scaling up. The
    // corners lie farthest from that blend, so they stay near 255 or 0.
    EXPECT_GT(a[0], 200);             // top left
    EXPECT_LT(a[15], 20);             // top right
    EXPECT_LT(a[7 * 16], 20);         // bottom left
    EXPECT_LT(a[7 * 16 + 15], 20);    // bottom right
    EXPECT_EQ(scene.Leftovers(), "");
}

// Both paths through the render must clip to the output's size: the keyed frame with a matte, and
// the plain copy without one.
TEST(RenderClipping, SmallerOutputGetsOnlyTheOverlap) {
    const std::string path = rendertest::WritePicture("clip-matte.png", rendertest::Solid(8, 6, 0, 0, 0, 99));
    for (const bool withMatte : {true, false}) {
        Scene scene;
        scene.Layer(8, 6);
        if (withMatte) scene.Matte(path);
        // Output 5 x 4 with rows of 6 pixels: the sixth pixel of each row is a
        // guard that must keep its bytes.
        vk::EffectWorld& output = scene.worlds().MakeOutput(6, 4);
        output.width = 5;
        output.height = 4;
        // The fill covers the full 6 x 4 allocation, 96 bytes, guards included.
        std::memset(output.data, 0xEE, size_t{6} * 4 * 4);
        ASSERT_EQ(scene.Render(), vk::kErrNone);
        for (int y = 0; y < 4; ++y) {
            const uint8_t* row = output.data + y * output.rowbytes;
            for (int x = 0; x < 5; ++x) {
                // The source index steps by the layer's width, 8, and not by the output's: output
                // pixel (4, 3) must equal layer pixel 3 * 8 + 4 = 28. Fitting the layer into the
                // output instead of cropping it would fail here.
                ASSERT_EQ(std::memcmp(row + x * 4, &scene.layerPixels[(size_t(y) * 8 + size_t(x)) * 4], 3), 0);
                // With a matte the alpha is the picture's 99; without one the layer's own 77
                // passes through.
                EXPECT_EQ(row[x * 4 + 3], withMatte ? 99 : 77);
            }
            // Bytes 20 to 23 are the sixth pixel, just past the 5 * 4 bytes that may be written.
            for (int b = 20; b < 24; ++b) EXPECT_EQ(row[b], 0xEE) << "guard of row " << y;
        }
        // The record again states the width the buffer was made with before the scene is checked
        // and goes away.
        output.width = 6;
        EXPECT_EQ(scene.Leftovers(), "");
    }
}

// Worlds addressed bottom-up (data at the last row, negative rowbytes), as
// the host may hand them over: rows are stepped by the signed rowbytes, for
// the copy and the keyed frame alike. Pixels are checked in each record's
// own row order.
TEST(RenderRows, NegativeRowbytesAndEmptyLayers) {
    constexpr uint32_t kW = 5, kH = 4;
    hostsim::Image picture = rendertest::Solid(kW, kH, 0, 0, 0, 0);
    // Alphas run 0, 11, 22 up to 19 * 11 = 209, so no two pixels share a value and a swapped row
    // or column cannot pass unnoticed.
    for (uint32_t i = 0; i < kW * kH; ++i) picture.rgba[size_t{i} * 4 + 3] = uint8_t(i * 11);
    const std::string path = rendertest::WritePicture("rows-matte.png", picture);
    // The record is taken by value, so the original world keeps its description while both refer
    // to the same pixels. With 4 rows of 20 bytes, data moves on by 60 and rowbytes becomes -20. A
    // world of no rows must not be passed, since data would then move before the buffer.
    const auto bottomUp = [](vk::EffectWorld world) {
        world.data += ptrdiff_t{world.height - 1} * world.rowbytes;
        world.rowbytes = -world.rowbytes;
        return world;
    };
    struct Case {
        bool layerUp, outputUp, matte;
    };
    // The first three cases go without a matte and test the copy, with the layer, the output and
    // then both turned over. The last two test the keyed frame with one side turned over at a
    // time.
    for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, false},
                          Case{true, false, true}, Case{false, true, true}}) {
        Scene scene;
        scene.instance().In().appId = vk::FourCc("Xyzw");  // the host knows no view of its own worlds
        scene.Layer(kW, kH);
        if (c.matte) scene.Matte(path);
        // A copy of the input parameter is altered, and below it replaces the entry in a copy of
        // the pointer array. The instance's own parameters stay as they were.
        vk::ParamDef layer = scene.instance().params().Value(vk::kParamInput);
        if (c.layerUp) layer.u.layer = bottomUp(layer.u.layer);
        vk::EffectWorld output = scene.worlds().Output();
        if (c.outputUp) output = bottomUp(output);
        vk::ParamDef* params[vk::kParamCount];
        std::memcpy(params, scene.instance().params().Array(), sizeof params);
        params[vk::kParamInput] = &layer;
        // The command is sent directly because Scene::Render passes no parameter array and uses
        // the session's own output record, while this test needs altered versions of both.
        ASSERT_EQ(scene.instance().Call(vk::kCmdRender, params, &output), vk::kErrNone)
            << scene.instance().journal().Dump();
        for (uint32_t y = 0; y < kH; ++y) {
            // Widening rowbytes to ptrdiff_t before multiplying keeps a negative step negative.
            // The unsigned y would otherwise turn the product into a large positive offset.
            const uint8_t* in = layer.u.layer.data + ptrdiff_t{layer.u.layer.rowbytes} * y;
            const uint8_t* out = output.data + ptrdiff_t{output.rowbytes} * y;
            for (uint32_t x = 0; x < kW; ++x) {
                // Row y of the picture belongs to row y of the record whichever way the record
                // runs through memory, so the expected alpha needs no flipping.
                const uint8_t alpha = c.matte ? picture.rgba[(size_t{y} * kW + x) * 4 + 3] : 77;
                ASSERT_EQ(std::memcmp(out + x * 4, in + x * 4, 3), 0) << y << " " << x;
                ASSERT_EQ(out[x * 4 + 3], alpha) << y << " " << x;
            }
        }
        EXPECT_EQ(scene.Leftovers(), "");
    }

    // A layer of no rows: nothing written, with or without a matte.
    for (const bool withMatte : {false, true}) {
        Scene scene;
        // There are no pixels to hand over, hence the null pointer. The output still has one row,
        // so a stray write would change its 0xEE bytes.
        scene.worlds().MakeLayer(kW, 0, nullptr);
        vk::EffectWorld& output = scene.worlds().MakeOutput(kW, 1);
        std::memset(output.data, 0xEE, size_t{4} * kW);
        if (withMatte) scene.Matte(path);
        EXPECT_EQ(scene.Render(), vk::kErrNone) << withMatte;
        EXPECT_EQ(scene.worlds().OutputPixels(), std::vector<uint8_t>(size_t{4} * kW, 0xEE)) << withMatte;
        EXPECT_EQ(scene.Leftovers(), "") << withMatte;
    }
}

TEST(RenderDecoding, SixteenBitAndUtf8Paths) {
    // A 16-bit PNG, alphas 0x05FF, 0x0FFF ... 0x4BFF; the host narrows them
    // itself, to the nearest 8-bit value: 6, 16 ... 76.
    const std::string sixteen = testsupport::SourceDir() + "/tests/render/inputs/sixteen-bit.png";
    // A UTF-8 file name, opened as a wide path on Windows.
    const std::string utf8 = rendertest::ScratchDir() + "/m\xC3\xA4tte-\xE2\x9C\x93.png";
    hostsim::Image picture = rendertest::Solid(4, 2, 0, 0, 0, 0);
    // The values 6, 16 up to 76 are those the 16-bit file narrows to, so a single expected list
    // serves both paths.
    for (int i = 0; i < 8; ++i) picture.rgba[size_t(i) * 4 + 3] = uint8_t(10 * i + 6);
    ASSERT_NO_THROW(hostsim::WriteImage(utf8, picture));
    for (const std::string& path : {sixteen, utf8}) {
        Scene scene;
        scene.Layer(4, 2);
        scene.Matte(path);
        ASSERT_EQ(scene.Render(), vk::kErrNone);
        // Rounding is what separates right from nearly right: 0x05FF is 1535, and 1535 / 257 is
        // about 5.97, so 6. Keeping just the high byte would give 5, 15 up to 75.
        EXPECT_EQ(Alphas(scene), (std::vector<uint8_t>{6, 16, 26, 36, 46, 56, 66, 76})) << path;
    }
}

TEST(RenderDecoding, OtherFileFormats) {
    // A 4 x 2 picture, white, as BMP and TGA (alpha kept) and JPEG (opaque,
    // lossy: checked through its luma); and a one-pixel transparent GIF.
    hostsim::Image picture = rendertest::Solid(4, 2, 255, 255, 255, 0);
    // Alphas 0, 30 up to 210, the same numbers as ramp below; they come back through the two
    // formats that store alpha.
    for (int i = 0; i < 8; ++i) picture.rgba[size_t(i) * 4 + 3] = uint8_t(30 * i);
    const std::string dir = rendertest::ScratchDir();
    const int w = 4, h = 2;
    // The stb writers return 0 on failure, so a file that could not be written stops the test here
    // rather than as a puzzling decode result.
    ASSERT_TRUE(stbi_write_bmp((dir + "/formats.bmp").c_str(), w, h, 4, picture.rgba.data()));
    ASSERT_TRUE(stbi_write_tga((dir + "/formats.tga").c_str(), w, h, 4, picture.rgba.data()));
    ASSERT_TRUE(stbi_write_jpg((dir + "/formats.jpg").c_str(), w, h, 4, picture.rgba.data(), 95));
    const std::vector<uint8_t> ramp{0, 30, 60, 90, 120, 150, 180, 210};
    struct Case {
        std::string path;
        int32_t method;
        uint32_t layerW, layerH;
        std::vector<uint8_t> alphas;
    };
    // JPEG has no alpha channel, so its case keys by luma, where white gives 255. The GIF case
    // uses a 1 x 1 layer to match its single pixel and expects alpha 0.
    const Case cases[] = {
        {dir + "/formats.bmp", 1, 4, 2, ramp},
        {dir + "/formats.tga", 1, 4, 2, ramp},
        {dir + "/formats.jpg", 2, 4, 2, std::vector<uint8_t>(8, 255)},
        {testsupport::SourceDir() + "/tests/render/inputs/transparent-pixel.gif", 1, 1, 1, {0}},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.Layer(c.layerW, c.layerH);
        scene.Matte(c.path);
        scene.instance().params().SetMethod(c.method);
        ASSERT_EQ(scene.Render(), vk::kErrNone) << c.path;
        const std::vector<uint8_t> alphas = Alphas(scene);
        ASSERT_EQ(alphas.size(), c.alphas.size());
        // The tolerance of 2 is there for the JPEG's loss. The sizes were asserted equal first, so
        // the index is valid in both lists.
        for (size_t i = 0; i < alphas.size(); ++i) EXPECT_NEAR(alphas[i], c.alphas[i], 2) << c.path << " " << i;
        // Render clears the journal before it sends the command, so the count covers this render
        // alone. Zero means the frame did not come from a host copy of the layer.
        EXPECT_EQ(scene.instance().journal().Count("CopyWorld"), 0u) << c.path;
    }
}

// A matte that cannot be decoded is not a render error: the command still succeeds and the whole
// frame becomes opaque black, not the untouched layer. The files fail in different ways, from
// missing data to sizes too large to accept.
TEST(RenderDecoding, HostileFilesGiveBlackAndLeaveNothing) {
    for (const char* name : {"truncated.png", "huge-dimensions.png", "too-many-pixels.png", "not-an-image.png",
                             "empty.png", "huge-bmp.bmp"}) {
        Scene scene;
        scene.Layer(4, 2);
        scene.Matte(testsupport::SourceDir() + "/tests/render/inputs/" + name);
        EXPECT_EQ(scene.Render(), vk::kErrNone) << name;
        const hostsim::FrameBytes out = scene.worlds().OutputPixels();
        for (size_t i = 0; i < out.size(); i += 4) {
            // OR-ing the three colour bytes gives 0 only if each of them is 0.
            ASSERT_EQ(out[i] | out[i + 1] | out[i + 2], 0) << name;
            ASSERT_EQ(out[i + 3], 255) << name;
        }
        EXPECT_EQ(scene.Leftovers(), "") << name;
    }
}

// --- golden images ------------------------------------------------------------

hostsim::Image GoldenLayer() {
    hostsim::Image image = rendertest::Solid(48, 27, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 27; ++y) {
        for (uint32_t x = 0; x < 48; ++x) {
            uint8_t* p = &image.rgba[(size_t{y} * 48 + x) * 4];
            // The ramps stay within a byte without wrapping: 47 * 5 = 235 across and 26 * 9 = 234
            // down. Red rises while blue falls, so swapped channels show in the golden images.
            p[0] = uint8_t(x * 5);
            p[1] = uint8_t(y * 9);
            p[2] = uint8_t(255 - x * 5);
        }
    }
    return image;
}

// Landscape soft disc (alpha) and portrait vertical gradient with a notch (luma).
hostsim::Image SoftDisc() {
    hostsim::Image image = rendertest::Solid(30, 15, 255, 255, 255, 0);
    for (uint32_t y = 0; y < 15; ++y) {
        for (uint32_t x = 0; x < 30; ++x) {
            // Distance is taken from the pixel's centre, hence the 0.5, and measured in radii of 8
            // across and 6.5 down. Alpha is full up to d = 0.5 and falls to 0 at d = 1.5; at d = 1
            // it is 127.5, rounded to 128. The disc sits left of the middle, so mirroring would
            // show.
            const double d = std::hypot((x + 0.5 - 10.0) / 8.0, (y + 0.5 - 7.5) / 6.5);
            image.rgba[(size_t{y} * 30 + x) * 4 + 3] = uint8_t(std::lround(255.0 * std::clamp(1.5 - d, 0.0, 1.0)));
        }
    }
    return image;
}

hostsim::Image Gradient() {
    hostsim::Image image = rendertest::Solid(10, 20, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 10; ++x) {
            // The notch is 3 pixels wide and 4 high in the top-left corner, which marks both
            // directions. Elsewhere the grey rises by 12 a row to 19 * 12 = 228, still within a
            // byte.
            const uint8_t v = (x < 3 && y < 4) ? 255 : uint8_t(y * 12);
            uint8_t* p = &image.rgba[(size_t{y} * 10 + x) * 4];
            p[0] = p[1] = p[2] = v;
        }
    }
    return image;
}

// The matte is held as a function and built when its case runs. The name serves twice, for the
// matte file written to the scratch folder and for the golden image read from the source tree.
struct GoldenCase {
    const char* name;
    hostsim::Image (*matte)();
    int32_t method, reverse;
};

TEST(RenderGolden, SmallRendersMatchTheirGoldenImages) {
    const GoldenCase cases[] = {
        {"disc-alpha", &SoftDisc, 1, 0},
        {"disc-alpha-reverse", &SoftDisc, 1, 1},
        {"gradient-luma", &Gradient, 2, 0},
        {"gradient-luma-reverse", &Gradient, 2, 1},
    };
    // The variable counts as set whatever its value, even an empty one. Golden images are then
    // rewritten from the current output and nothing is compared, so such a run proves nothing
    // about the pixels.
    const bool update = std::getenv("VARNEL_UPDATE_GOLDEN") != nullptr;
    const hostsim::Image layer = GoldenLayer();
    for (const GoldenCase& c : cases) {
        Scene scene;
        scene.worlds().MakeLayer(layer);
        scene.worlds().MakeOutput(layer.width, layer.height);
        // This layer comes from an image and not from Scene::Layer, so no pattern bytes are kept
        // for comparison.
        scene.layerPixels.clear();
        scene.Matte(rendertest::WritePicture(std::string(c.name) + "-matte.png", c.matte()));
        scene.instance().params().SetMethod(c.method);
        scene.instance().params().SetReverse(c.reverse);
        ASSERT_EQ(scene.Render(), vk::kErrNone);
        hostsim::FrameBytes rgba = scene.worlds().OutputPixels();
        // Output pixels are BGRA while image files hold RGBA. Swapping bytes 0 and 2 puts them in
        // the golden image's order, for writing and comparing alike.
        for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
        const std::string golden = testsupport::SourceDir() + "/tests/render/golden/" + c.name + ".png";
        if (update) {
            hostsim::Image keyed;
            keyed.width = layer.width;
            keyed.height = layer.height;
            keyed.rgba = rgba;
            hostsim::WriteImage(golden, keyed);
            continue;
        }
        const hostsim::Image expected = hostsim::ReadImage(golden);
        // Equal sizes must be certain before the loop below, which indexes both buffers with one
        // counter.
        ASSERT_EQ(expected.rgba.size(), rgba.size());
        // The resampler works in floating point: allow one step of rounding.
        int worst = 0;
        // Keeping the largest difference gives one failure for a case instead of one for each of
        // its 48 * 27 * 4 = 5184 bytes.
        for (size_t i = 0; i < rgba.size(); ++i) worst = std::max(worst, std::abs(int(rgba[i]) - int(expected.rgba[i])));
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_EQ(scene.Leftovers(), "");
    }
}

}  // namespace
