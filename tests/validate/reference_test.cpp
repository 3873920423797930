// The validator's own yardsticks: the reference key against the fitting
// examples and telling values the project's behaviour is defined by, the
// layer-sized matte it predicts against what the host's scaling really
// gives, and the fault plans as rerun lines name them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/expected_frame.h"
#include "hostsim/validate/models.h"
#include "hostsim/validate/reference.h"

namespace {

using hostsim::validate::reference::PlaceMatte;
using hostsim::validate::reference::Ratios;
using hostsim::validate::reference::Rect;

// Pins the reference code with fixed tables and with one comparison against the host. PlaceMatte,
// FitRect, KeyAlpha and SelectsLuma are pure lookups here, checked value by value. The scaling
// test instead builds a picture, sends it through the host's own world callbacks and compares the
// result with FittedMatte. It needs a current Instance and must dispose its worlds before the
// balance is read. The last test sends fault plan ids through Parse and Id and expects the same
// text back.
struct PlacementCase {
    const char* what;
    uint32_t picW, picH, picParN, picParD;
    uint32_t layerW, layerH;
    Ratios ratios;
    Rect destination;
    bool identity;
};

TEST(ReferenceKey, PlacesTheMatteAsTheFittingExamplesDo) {
    // The first four numbers are the two downsample ratios, the last two the layer's pixel aspect,
    // each as numerator then denominator.
    const Ratios half{1, 2, 1, 2, 1, 1};
    const Ratios aspect{1, 1, 1, 1, 10, 11};
    // Rectangles are left, top, right, bottom. A worked row: 720x480 at 10/11 is 654 wide once the
    // fraction is cut, and scaling by 1080/480 gives 1471, which is 1695 - 224. Cutting only at
    // the end would give 1472. The identity flag is true just where picture and layer agree in
    // size and aspect, even when the rectangle comes out at 719 columns instead of 720.
    const PlacementCase cases[] = {
        {"square on HD: doubled, then the height clamp", 100, 100, 1, 1, 1920, 1080, {}, {420, 0, 1500, 1080}, false},
        {"wide on HD: doubled, then the width clamp", 300, 100, 1, 1, 1920, 1080, {}, {0, 220, 1920, 860}, false},
        {"square on a half-resolution layer", 100, 100, 1, 1, 960, 540, half, {210, 0, 750, 540}, false},
        {"large on HD: both clamps", 4000, 3000, 1, 1, 1920, 1080, {}, {240, 0, 1680, 1080}, false},
        {"the layer's own size", 1920, 1080, 1, 1, 1920, 1080, {}, {0, 0, 1920, 1080}, true},
        {"non-square pixels on the same layer: 719 wide, kept", 720, 480, 10, 11, 720, 480, aspect, {0, 0, 719, 480}, true},
        {"square on a non-square layer", 100, 100, 1, 1, 720, 480, aspect, {95, 0, 623, 480}, false},
        {"non-square pixels on HD", 720, 480, 10, 11, 1920, 1080, {}, {224, 0, 1695, 1080}, false},
        {"one column short: the spare column on the right", 1919, 1080, 1, 1, 1920, 1080, {}, {0, 0, 1919, 1080}, false},
        {"a source width of 0 fills the layer", 1, 1, 1, 2, 1920, 1080, {}, {0, 0, 1920, 1080}, false},
        {"HD on a half-resolution layer: scaled down", 1920, 1080, 1, 1, 960, 540, half, {0, 0, 960, 540}, false},
        {"one pixel on HD", 1, 1, 1, 1, 1920, 1080, {}, {420, 0, 1500, 1080}, false},
    };
    for (const PlacementCase& c : cases) {
        const auto placement = PlaceMatte(c.layerW, c.layerH, c.ratios, c.picW, c.picH, c.picParN, c.picParD);
        // An assertion that ends the test, since the rectangle of an undefined placement means
        // nothing.
        ASSERT_TRUE(placement.defined) << c.what;
        EXPECT_EQ(placement.destination, c.destination) << c.what;
        EXPECT_EQ(placement.identity, c.identity) << c.what;
    }
}

TEST(ReferenceKey, LeavesUndefinedPlacementsUndefined) {
    EXPECT_FALSE(PlaceMatte(1920, 1080, {1, 1, 0, 1, 1, 1}, 100, 100, 1, 1).defined) << "a zero downsample";
    EXPECT_FALSE(PlaceMatte(1920, 1080, {1, 1, 1, 1, 1, 0}, 100, 100, 1, 1).defined) << "a zero aspect";
    EXPECT_FALSE(PlaceMatte(1920, 1080, {}, 100, 100, 1, 0).defined) << "a zero picture aspect";
    // The aspect itself equals 1, so it is the multiplying that fails: 0x80000000 times 2 already
    // needs a 33rd bit.
    EXPECT_FALSE(PlaceMatte(1920, 1080, {1, 1, 1, 1, 0x80000000u, 0x80000000u}, 100, 100, 1, 1).defined)
        << "a product beyond 32 bits";
    const Rect bounds{0, 0, 640, 480};
    // A source without width or height has no shape to keep, so the whole bounds come back. This
    // is the rule behind the 1x1 picture at aspect 1/2 above, whose width is cut to 0.
    EXPECT_EQ(hostsim::validate::reference::FitRect({0, 0, 0, 10}, bounds), bounds);
    EXPECT_EQ(hostsim::validate::reference::FitRect({0, 0, 10, 0}, bounds), bounds);
}

TEST(ReferenceKey, KernelValuesAndTheLumaTable) {
    using hostsim::validate::reference::KeyAlpha;
    // Bytes are alpha, red, green, blue. With luma set the alpha of 9 must have no influence;
    // without it the colours must have none.
    struct Value {
        uint8_t argb[4];
        bool luma;
        uint8_t normal, reversed;
    };
    // Each reversed value is 255 minus the normal one. Colour 200, 100, 50 shows that channels are
    // rounded before they are added: 60 + 59 + 6 = 125, where rounding the sum of 124.2 would give
    // 124.
    const Value values[] = {
        {{9, 255, 255, 255}, true, 255, 0},  {{9, 255, 0, 0}, true, 76, 179},   {{9, 0, 255, 0}, true, 150, 105},
        {{9, 0, 0, 255}, true, 29, 226},     {{9, 128, 128, 128}, true, 128, 127}, {{9, 200, 100, 50}, true, 125, 130},
        {{0, 1, 2, 3}, false, 0, 255},       {{200, 9, 9, 9}, false, 200, 55},
    };
    for (const Value& v : values) {
        EXPECT_EQ(KeyAlpha(v.argb, v.luma, false), v.normal) << int(v.argb[1]) << "," << int(v.argb[2]);
        EXPECT_EQ(KeyAlpha(v.argb, v.luma, true), v.reversed) << int(v.argb[1]) << "," << int(v.argb[2]);
    }
    // Three runs of 256 entries, red, green and blue. Their last entries add up to 76 + 150 + 29 =
    // 255, so white reaches full alpha without overflowing a byte.
    const auto& table = hostsim::validate::reference::Luma();
    EXPECT_EQ(table[0] + table[256] + table[512], 0);
    EXPECT_EQ(table[255], 76);
    EXPECT_EQ(table[511], 150);
    EXPECT_EQ(table[767], 29);
    // Counts the greys that don't map to themselves because of the separate rounding. With the
    // usual weights grey 4 becomes 1 + 2 + 0 = 3. The exact count catches a changed table that
    // still stays within one step.
    int moved = 0;
    for (int g = 0; g < 256; ++g) {
        const uint8_t grey[4] = {0, uint8_t(g), uint8_t(g), uint8_t(g)};
        const int key = KeyAlpha(grey, true, false);
        EXPECT_LE(std::abs(key - g), 1) << g;
        moved += key != g ? 1 : 0;
    }
    EXPECT_EQ(moved, 65);
    // Values outside the expected choices matter too: negative ones fall to alpha, large ones to
    // luma.
    for (const int32_t method : {0, 1, -1}) EXPECT_FALSE(hostsim::validate::reference::SelectsLuma(method)) << method;
    for (const int32_t method : {2, 3, 100}) EXPECT_TRUE(hostsim::validate::reference::SelectsLuma(method)) << method;
}

// The pixels the validator calls known in a fitted matte are exactly what the
// host's scaled copy gives, for scales up and down and both quadrant splits.
TEST(ReferenceKey, FittedMatteAgreesWithTheHostsScaling) {
    struct Scale {
        uint32_t picW, picH, layerW, layerH;
        Rect dest;
    };
    const Scale scales[] = {
        {40, 30, 64, 48, {0, 0, 64, 48}},    {40, 30, 200, 100, {33, 0, 166, 100}},
        {300, 200, 60, 40, {0, 0, 60, 40}},  {17, 9, 97, 41, {5, 7, 90, 36}},
        {8, 8, 300, 300, {0, 0, 300, 300}},  {640, 20, 50, 50, {0, 20, 50, 30}},
    };
    hostsim::Instance instance(nullptr);
    // Declared after the instance, so it ends first and never refers to a destroyed one.
    const hostsim::CurrentScope scope(&instance);
    const vk::UtilCallbacks& util = instance.Util();
    const vk::EffectRef ref = instance.EffectRef();
    for (const Scale& s : scales) {
        hostsim::validate::MatteDesign design;
        design.kind = hostsim::validate::MatteDesign::Kind::Quadrants;
        design.width = s.picW;
        design.height = s.picH;
        // The four colours differ in every byte position, so a swapped quadrant or channel cannot
        // go unnoticed.
        const uint8_t colours[4][4] = {{250, 10, 20, 200}, {30, 240, 60, 90}, {70, 80, 230, 255}, {128, 128, 128, 9}};
        std::memcpy(design.colours, colours, sizeof colours);
        const hostsim::validate::MatteWorld decoded =
            hostsim::validate::DecodedMatte(hostsim::validate::MattePicture(design));
        vk::EffectWorld picture{}, layer{};
        ASSERT_EQ(util.newWorld(ref, int32_t(s.picW), int32_t(s.picH), 0, &picture), 0);
        // Copied row by row because the decoded pixels are tightly packed, while a world's rows
        // are rowbytes apart.
        for (uint32_t y = 0; y < s.picH; ++y)
            std::memcpy(picture.data + int64_t(y) * picture.rowbytes, &decoded.argb[size_t(y) * s.picW * 4], s.picW * 4);
        ASSERT_EQ(util.newWorld(ref, int32_t(s.layerW), int32_t(s.layerH), 0, &layer), 0);
        // Known pixels outside the destination are compared as well, so the layer needs definite
        // contents before the copy.
        const vk::HostPixel clear{0, 0, 0, 0};
        ASSERT_EQ(util.fillWorld(ref, &clear, nullptr, &layer), 0);
        const vk::Rect source{0, 0, int32_t(s.picW), int32_t(s.picH)};
        const vk::Rect dest{s.dest.left, s.dest.top, s.dest.right, s.dest.bottom};
        ASSERT_EQ(util.copyWorld(ref, &picture, &layer, &source, &dest), 0);

        const hostsim::validate::MatteWorld predicted =
            hostsim::validate::FittedMatte(design, s.layerW, s.layerH, s.dest);
        // Mismatches are counted over the whole layer, known pixels only inside the destination.
        // Without the second count, a prediction that marked nothing as known would pass.
        size_t knownInside = 0, wrong = 0;
        for (uint32_t y = 0; y < s.layerH; ++y) {
            for (uint32_t x = 0; x < s.layerW; ++x) {
                const size_t i = size_t(y) * s.layerW + x;
                if (!predicted.known[i]) continue;
                const bool inside = int32_t(x) >= s.dest.left && int32_t(x) < s.dest.right &&
                                    int32_t(y) >= s.dest.top && int32_t(y) < s.dest.bottom;
                knownInside += inside ? 1 : 0;
                wrong += std::memcmp(layer.data + int64_t(y) * layer.rowbytes + x * 4, &predicted.argb[i * 4], 4) != 0;
            }
        }
        const std::string what = std::to_string(s.picW) + "x" + std::to_string(s.picH) + " into " +
                                 std::to_string(s.dest.right - s.dest.left) + "x" +
                                 std::to_string(s.dest.bottom - s.dest.top);
        EXPECT_EQ(wrong, 0u) << what;
        // Every quadrant keeps pixels whose value is certain.
        EXPECT_GE(knownInside, 4u) << what;
        // Both worlds must go back before the balance check after the loop, which would otherwise
        // report them.
        util.disposeWorld(ref, &picture);
        util.disposeWorld(ref, &layer);
    }
    EXPECT_EQ(instance.balance().Leftovers(), "");
}

TEST(FaultPlans, IdsReadBackAsTheSamePlan) {
    for (const char* id : {"NewWorld#2:7", "SmallBlockAllocator::Allocate#11:7", "OS_FileOpenDialog::RunModal#1:4",
                           "Acquire#3:-1", "null:media", "missing:halden", "no-broker", "none"}) {
        const auto plan = hostsim::validate::FaultPlan::Parse(id);
        ASSERT_TRUE(plan.has_value()) << id;
        EXPECT_EQ(plan->Id(), id);
    }
    // Refused ids: a call number of 0, since counting starts at 1, an unknown service, a call
    // number that isn't numeric, a missing result code, an unknown null target and empty text.
    for (const char* id : {"NewWorld#0:7", "NoSuchService#1:7", "NewWorld#x:7", "NewWorld#1", "null:nothing", ""}) {
        EXPECT_FALSE(hostsim::validate::FaultPlan::Parse(id).has_value()) << id;
    }
}

}  // namespace
