// Fitting a matte to the layer, as the host sees it: the rectangle handed to
// CopyWorld, or the decoded buffer kept as it is.
#include <ostream>
#include <string>
#include <vector>

#include "tests/render/render_scene.h"

namespace {

using rendertest::Scene;

// One picture, one layer, and where the picture must land. Sizes are in pixels as stored; the
// ratios tell how those pixels relate to full-size square ones.
struct FitCase {
    const char* name;
    uint32_t picW, picH, picParN, picParD;
    uint32_t layerW, layerH;
    vk::Rational downsample;  // both axes
    vk::Rational layerPar;
    const char* destination;  // CopyWorld's destination rectangle, null: the decoded buffer is the matte
};

// The 10/11 picture is 720 * 10 / 11 = 654 square pixels wide, grows to 1471 by 1080 and starts at
// (1920 - 1471) / 2 = 224. In the 10/11 layer a 480 square starts at (654 - 480) / 2 = 87, and
// edges 87 and 567 times 11/10 are cut to 95 and 623. At half resolution 420 and 1500 are halved.
// A 1 pixel picture of aspect 1/2 has width 0 and fills the layer.
const FitCase kFitCases[] = {
    {"square into wide", 100, 100, 1, 1, 1920, 1080, {1, 1}, {1, 1}, "(420,0,1500,1080)"},
    {"wide into wide", 300, 100, 1, 1, 1920, 1080, {1, 1}, {1, 1}, "(0,220,1920,860)"},
    {"half resolution", 100, 100, 1, 1, 960, 540, {1, 2}, {1, 1}, "(210,0,750,540)"},
    {"larger picture", 4000, 3000, 1, 1, 1920, 1080, {1, 1}, {1, 1}, "(240,0,1680,1080)"},
    {"same size", 1920, 1080, 1, 1, 1920, 1080, {1, 1}, {1, 1}, nullptr},
    {"same size, aspect 10/11", 720, 480, 10, 11, 720, 480, {1, 1}, {10, 11}, nullptr},
    {"square into 10/11 layer", 100, 100, 1, 1, 720, 480, {1, 1}, {10, 11}, "(95,0,623,480)"},
    {"10/11 picture into square layer", 720, 480, 10, 11, 1920, 1080, {1, 1}, {1, 1}, "(224,0,1695,1080)"},
    {"one column short", 1919, 1080, 1, 1, 1920, 1080, {1, 1}, {1, 1}, "(0,0,1919,1080)"},
    {"source width truncates to 0", 1, 1, 1, 2, 1920, 1080, {1, 1}, {1, 1}, "(0,0,1920,1080)"},
    {"full size picture, half resolution", 1920, 1080, 1, 1, 960, 540, {1, 2}, {1, 1}, "(0,0,960,540)"},
    {"one pixel", 1, 1, 1, 1, 1920, 1080, {1, 1}, {1, 1}, "(420,0,1500,1080)"},
};

// googletest finds this by argument lookup and prints the case's name on failure instead of the
// struct's raw bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class Fitting : public testing::TestWithParam<FitCase> {};

TEST_P(Fitting, DestinationRectangleOrDecodedBuffer) {
    const FitCase& c = GetParam();
    Scene scene;
    scene.Layer(c.layerW, c.layerH);
    scene.instance().In().downsampleX = c.downsample;
    scene.instance().In().downsampleY = c.downsample;
    scene.instance().In().pixelAspectRatio = c.layerPar;
    // Size and aspect are in the name so that cases with different pictures do not overwrite each
    // other's file. Above a million pixels the picture is written as .tga: 1920x1080 is 2073600
    // pixels, while 720x480 stays a .png. The product is taken in 64 bits so it cannot wrap.
    const std::string name = "fit-" + std::to_string(c.picW) + "x" + std::to_string(c.picH) + "-" +
                             std::to_string(c.picParN) + "-" + std::to_string(c.picParD) + (uint64_t{c.picW} * c.picH > 1000000 ? ".tga" : ".png");
    scene.Matte(rendertest::WritePicture(name, rendertest::Solid(c.picW, c.picH, 255, 255, 255, 200, c.picParN,
                                                                 c.picParD)));

    ASSERT_EQ(scene.Render(), vk::kErrNone) << scene.instance().journal().Dump();
    const hostsim::Journal& journal = scene.instance().journal();
    const auto newWorlds = journal.Find("NewWorld");
    // An ASSERT, since the lines below index the first entry. That entry is the picture's own
    // world, made at the picture's size and not the layer's.
    ASSERT_GE(newWorlds.size(), 1u);
    EXPECT_EQ(newWorlds[0].args[0], std::to_string(c.picW));
    EXPECT_EQ(newWorlds[0].args[1], std::to_string(c.picH));
    EXPECT_EQ(newWorlds[0].args[2], "0x0");
    // The picture's own pixel aspect is in its world before it is decoded into.
    const auto decodes = journal.Find("RenderFileToWorld");
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0].args[3], std::to_string(c.picParN) + "/" + std::to_string(c.picParD));
    if (c.destination == nullptr) {
        // With size and aspect matching the layer's, the decoded world serves as the matte, so a
        // second world, a fill or a copy would be wasted work.
        EXPECT_EQ(newWorlds.size(), 1u);
        EXPECT_EQ(journal.Count("CopyWorld"), 0u);
        EXPECT_EQ(journal.Count("FillWorld"), 0u);
    } else {
        ASSERT_EQ(newWorlds.size(), 2u);
        EXPECT_EQ(newWorlds[1].args[0], std::to_string(c.layerW));
        EXPECT_EQ(newWorlds[1].args[1], std::to_string(c.layerH));
        EXPECT_EQ(newWorlds[1].args[2], "0x0");
        const auto copies = journal.Find("CopyWorld");
        ASSERT_EQ(copies.size(), 1u);
        // The source is always the whole picture; scaling comes only from the destination having
        // another size.
        EXPECT_EQ(copies[0].args[2], "(0,0," + std::to_string(c.picW) + "," + std::to_string(c.picH) + ")");
        EXPECT_EQ(copies[0].args[3], c.destination);
        // The layer-sized world is cleared over its full area, hence the null rectangle, because
        // the copied picture may cover only part of it and the rest must have alpha 0.
        const auto fills = journal.Find("FillWorld");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].args[0], "0x0");
        EXPECT_EQ(fills[0].args[1], "null");
    }
    EXPECT_EQ(journal.Count("DisposeWorld"), journal.Count("NewWorld"));
    EXPECT_EQ(scene.Leftovers(), "");
}

// googletest accepts only letters, digits and underscores in these names, so "same size, aspect
// 10/11" becomes same_size__aspect_10_11. Two cases must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Table, Fitting, testing::ValuesIn(kFitCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        // The cast matters: isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

// The whole conversation of one render with the host, in order: a matte
// scaled into place, one kept as decoded, and the two failures that must give
// back the picture before the suite.
TEST(FittingCalls, OrderAndArguments) {
    // The layer below is 8 by 6. A 4 by 2 picture grows to 8 by 4 and sits (6 - 4) / 2 = 1 row
    // down, at (0,1,8,5); the 8 by 6 one needs no second world.
    const std::string small = rendertest::WritePicture("calls-small.png", rendertest::Solid(4, 2, 0, 0, 0, 50));
    const std::string same = rendertest::WritePicture("calls-same.png", rendertest::Solid(8, 6, 0, 0, 0, 50));
    // Everything up to the picture's world, then the case's own calls.
    const auto calls = [](const std::string& path, uint32_t w, uint32_t h, std::vector<std::string> rest) {
        // Pointers are journalled as "ptr", which keeps the expected text the same from run to
        // run. The first two suites are released as soon as they are used, but the media suite is
        // still held at the end of this list, so each case must release it in its own part.
        std::vector<std::string> all{
            "EffectMain(" + std::to_string(vk::kCmdRender) + ") -> 0",
            "Acquire(\"PF Pixel Format Suite\", 1) -> 0",
            "GetWorldPixelFormat(ptr, 0x66646162) -> 0",  // set to unset before the call
            "Release(\"PF Pixel Format Suite\", 1) -> 0",
            "Acquire(\"PF File Registration Suite\", 1) -> 0",
            "GetRegisteredPath(\"Varnel\", 260) -> 0",
            "Release(\"PF File Registration Suite\", 1) -> 0",
            "Acquire(\"PF Media Rendering Suite\", 1) -> 0",
            "GetFileFrameInfo(\"" + path + "\") -> 0",
            "NewWorld(" + std::to_string(w) + ", " + std::to_string(h) + ", 0x0, ptr) -> 0",
        };
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // Takes the result because a call made to fail is journalled as well, with the code it
    // returned.
    const auto decode = [](const std::string& path, int32_t result) {
        return "RenderFileToWorld(\"" + path + "\", (0,1), ptr, 1/1) -> " + std::to_string(result);
    };
    const std::string releaseMedia = "Release(\"PF Media Rendering Suite\", 1) -> 0";
    const std::string black = "FillWorld(0xff000000, null, ptr) -> 0";
    constexpr int32_t kFault = 0x7777;
    // The kept picture is the matte itself, so it is disposed of last, after the suite's release;
    // in the failing cases the picture goes first and the black fill ends the render. NewWorld
    // fails at its second call, since the first makes the picture's world.
    const struct {
        const char* name;
        std::string path;
        const char* failing;  // a service made to fail at its nth call, or null
        int nth;
        std::vector<std::string> calls;
    } cases[] = {
        {"scaled", small, nullptr, 0,
         calls(small, 4, 2,
               {decode(small, 0), "NewWorld(8, 6, 0x0, ptr) -> 0", "FillWorld(0x0, null, ptr) -> 0",
                "CopyWorld(ptr, ptr, (0,0,4,2), (0,1,8,5)) -> 0", "DisposeWorld(ptr) -> 0", releaseMedia,
                "DisposeWorld(ptr) -> 0"})},
        {"kept", same, nullptr, 0, calls(same, 8, 6, {decode(same, 0), releaseMedia, "DisposeWorld(ptr) -> 0"})},
        {"decoding fails", small, "RenderFileToWorld", 1,
         calls(small, 4, 2, {decode(small, kFault), "DisposeWorld(ptr) -> 0", releaseMedia, black})},
        {"layer-sized world refused", small, "NewWorld", 2,
         calls(small, 4, 2,
               {decode(small, 0), "NewWorld(8, 6, 0x0, ptr) -> " + std::to_string(kFault), "DisposeWorld(ptr) -> 0",
                releaseMedia, black})},
    };
    for (const auto& c : cases) {
        // A new scene for each case, so neither journal entries nor injected faults carry over.
        Scene scene;
        scene.Layer(8, 6);
        scene.Matte(c.path);
        if (c.failing != nullptr) scene.instance().faults().FailCall(c.failing, c.nth, kFault);
        // Even the failing cases return no error: a matte that cannot be made is answered with
        // black, not with a code.
        ASSERT_EQ(scene.Render(), vk::kErrNone) << c.name;
        std::vector<std::string> seen;
        for (const hostsim::JournalEntry& e : scene.instance().journal().Entries()) seen.push_back(e.ToString());
        // Comparing the whole list catches an extra or misplaced call as well as a lacking one.
        EXPECT_EQ(seen, c.calls) << c.name << "\n" << scene.instance().journal().Dump();
        EXPECT_EQ(scene.Leftovers(), "") << c.name;
    }
}

}  // namespace
