// The fitting rule and the fitting arithmetic, as module internals.
#include <gtest/gtest.h>

#include "module/render/fit_rect.h"
#include "module/render/matte.h"

namespace {

// Rects are written left, top, right, bottom: {3, 4, 10, 20} is 7 wide and 16 high.
struct RectCase {
    vk::Rect source, bounds, expected;
};

TEST(FitRect, DoublesThenClampsWithTruncation) {
    // Worked examples: 300x100 limited by the width gives 1920 * 100 / 300 = 640 rows; 654x480
    // limited by the height gives 1080 * 654 / 480 = 1471.5, cut to 1471. 4000x3000 meets both
    // limits: at 1920 wide it would be 1440 high, so the height decides and the width becomes
    // 1440.
    const RectCase cases[] = {
        {{0, 0, 100, 100}, {0, 0, 1920, 1080}, {0, 0, 1080, 1080}},
        {{0, 0, 300, 100}, {0, 0, 1920, 1080}, {0, 0, 1920, 640}},
        {{0, 0, 4000, 3000}, {0, 0, 1920, 1080}, {0, 0, 1440, 1080}},
        {{0, 0, 654, 480}, {0, 0, 1920, 1080}, {0, 0, 1471, 1080}},
        {{0, 0, 1919, 1080}, {0, 0, 1920, 1080}, {0, 0, 1919, 1080}},  // height already at its bound
        {{0, 0, 1, 1}, {0, 0, 1920, 1080}, {0, 0, 1080, 1080}},
        {{0, 0, 0, 5}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},  // empty source: the bounds
        {{0, 0, 5, 0}, {3, 4, 10, 20}, {3, 4, 10, 20}},
        {{0, 0, 100, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // empty bounds
        // Sizes whose 32-bit products would overflow, worked in 64 bits.
        {{0, 0, 2000000000, 1000000000}, {0, 0, 1920, 1080}, {0, 0, 1920, 960}},
    };
    for (const RectCase& c : cases) {
        // Starts from values no case expects, so a FitRect that returned true without writing
        // would be noticed even where the answer is all zeros.
        vk::Rect result{-1, -1, -1, -1};
        EXPECT_TRUE(vk::FitRect(&c.source, &c.bounds, &result));
        EXPECT_EQ(result, c.expected) << c.source.right << "x" << c.source.bottom;
    }
}

TEST(FitRect, RefusesSourcesThatCannotBeFitted) {
    const vk::Rect bounds{0, 0, 1920, 1080};
    // The first source has a negative width. The second is a proper 10 by 10 in size, but its
    // right and bottom edges are negative. Zero sizes are different: they succeed and give the
    // bounds.
    for (const vk::Rect source : {vk::Rect{0, 0, -5, 10}, vk::Rect{-20, -20, -10, -10}}) {
        vk::Rect result{7, 7, 7, 7};
        EXPECT_FALSE(vk::FitRect(&source, &bounds, &result));
        EXPECT_EQ(result, (vk::Rect{7, 7, 7, 7}));
    }
}

// Everything but the three ratios stays zero. Each is written numerator first, so {1, 2} is half
// resolution.
vk::InData Ratios(vk::Rational dsX, vk::Rational dsY, vk::Rational par) {
    vk::InData in{};
    in.downsampleX = dsX;
    in.downsampleY = dsY;
    in.pixelAspectRatio = par;
    return in;
}

TEST(FitMatte, ZeroDivisorsAndOversizedResultsAreRefused) {
    struct Case {
        const char* name;
        vk::InData in;
        uint32_t layerW, layerH, picW, picH, picParN, picParD;
    };
    // Numerators count as divisors too, because the full width is the layer's width times the
    // denominator over the numerator. 1920 * 0x40000000 is far beyond a signed 32-bit edge,
    // 0x80000000 is one past the largest, and three factors of 0xFFFFFFFF do not fit 64 bits.
    const Case cases[] = {
        {"dsXn 0", Ratios({0, 1}, {1, 1}, {1, 1}), 1920, 1080, 100, 100, 1, 1},
        {"dsXd 0", Ratios({1, 0}, {1, 1}, {1, 1}), 1920, 1080, 100, 100, 1, 1},
        {"dsYn 0", Ratios({1, 1}, {0, 1}, {1, 1}), 1920, 1080, 100, 100, 1, 1},
        {"dsYd 0", Ratios({1, 1}, {1, 0}, {1, 1}), 1920, 1080, 100, 100, 1, 1},
        {"parN 0", Ratios({1, 1}, {1, 1}, {0, 1}), 1920, 1080, 100, 100, 1, 1},
        {"parD 0", Ratios({1, 1}, {1, 1}, {1, 0}), 1920, 1080, 100, 100, 1, 1},
        {"picParD 0", Ratios({1, 1}, {1, 1}, {1, 1}), 1920, 1080, 100, 100, 1, 0},
        {"full width beyond a Rect", Ratios({1, 0x40000000}, {1, 1}, {1, 1}), 1920, 1080, 100, 100, 1, 1},
        {"picture width beyond a Rect", Ratios({1, 1}, {1, 1}, {1, 1}), 1920, 1080, 0x80000000u, 100, 1, 1},
        {"64-bit product overflow", Ratios({1, 0xFFFFFFFFu}, {1, 1}, {0xFFFFFFFFu, 1}), 0xFFFFFFFFu, 1080, 100,
         100, 1, 1},
    };
    for (const Case& c : cases) {
        vk::MatteFit fit{};
        EXPECT_FALSE(vk::FitMatte(c.in, c.layerW, c.layerH, c.picW, c.picH, c.picParN, c.picParD, &fit)) << c.name;
    }
}

TEST(FitMatte, LargeRatiosCountAsUnsignedAndDoNotWrap) {
    struct Case {
        const char* name;
        vk::InData in;
    };
    // Each is 1/1 in value; 32-bit products would have wrapped or turned negative.
    const Case cases[] = {
        {"top bit set", Ratios({0x80000000u, 0x80000000u}, {0x80000000u, 0x80000000u}, {1, 1})},
        {"large aspect", Ratios({1, 1}, {1, 1}, {3000000, 3000000})},
    };
    for (const Case& c : cases) {
        vk::MatteFit fit{};
        ASSERT_TRUE(vk::FitMatte(c.in, 1920, 1080, 100, 100, 1, 1, &fit)) << c.name;
        // The square grows to 1080 by 1080 and is centred: (1920 - 1080) / 2 = 420, and 420 + 1080
        // = 1500. With the large aspect, 1920 * 3000000 is 5760000000, already more than 32 bits
        // hold.
        EXPECT_EQ(fit.destination, (vk::Rect{420, 0, 1500, 1080})) << c.name;
        EXPECT_EQ(fit.backW, 1920);
        EXPECT_EQ(fit.backH, 1080);
    }
}

}  // namespace
