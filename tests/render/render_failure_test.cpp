// What a render gives back when a host service fails or the path is unusable:
// the layer copied, opaque black, or the keyed frame, with its code; and
// nothing left acquired.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "hostsim/core/current.h"
#include "tests/render/render_scene.h"

namespace {

using rendertest::Scene;

// Untouched stands for an output that is zero in every byte, which only the case with a failing
// black fill expects.
enum class Out { Copied, Black, Keyed, Untouched };

constexpr uint32_t kW = 8, kH = 6;
constexpr int32_t kFault = 0x7777;

// The matte: same size as the layer (kept as decoded), alpha varying by row
// and column so that an upside-down or mirrored key shows.
hostsim::Image AlphaMatte() {
    hostsim::Image image = rendertest::Solid(kW, kH, 10, 20, 30, 0);
    for (uint32_t y = 0; y < kH; ++y) {
        // The largest value is 5 * 40 + 7 * 3 = 221, so nothing wraps in a byte. A row adds at
        // most 21, less than the step of 40 between rows, so no two pixels share an alpha.
        for (uint32_t x = 0; x < kW; ++x) image.rgba[(size_t{y} * kW + x) * 4 + 3] = uint8_t(y * 40 + x * 3);
    }
    return image;
}

// Names the output by comparing every pixel. An exact copy of the layer is settled first;
// otherwise each description starts out true and a single pixel that differs rules it out.
Out Classify(Scene& scene) {
    const hostsim::FrameBytes out = scene.worlds().OutputPixels();
    const std::vector<uint8_t>& layer = scene.layerPixels;
    if (out == layer) return Out::Copied;
    bool black = true, keyed = true, zero = true;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const size_t i = (size_t{y} * kW + x) * 4;
            black = black && out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 0 && out[i + 3] == 255;
            zero = zero && out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 0 && out[i + 3] == 0;
            // Keyed means the layer's three colour bytes are kept and only the fourth comes from
            // the matte. The formula is the one in AlphaMatte, and the two have to change
            // together.
            keyed = keyed && std::memcmp(&out[i], &layer[i], 3) == 0 && out[i + 3] == uint8_t(y * 40 + x * 3);
        }
    }
    if (black) return Out::Black;
    if (keyed) return Out::Keyed;
    if (zero) return Out::Untouched;
    // Some value must be returned, but the test has already failed here whatever the caller
    // expects.
    ADD_FAILURE() << "output is neither copied, black nor keyed";
    return Out::Untouched;
}

struct FailureCase {
    const char* name;
    // Runs once the scene has its layer and the good matte, so a case states only what it spoils.
    // The empty one is the plain render.
    std::function<void(Scene&)> arrange;
    Out output;
    int32_t code;
    bool message;  // "Not able to acquire KVFX Suite." left in the out-record
};

// The file is written at the first call and its path kept for the later ones.
const std::string& GoodMatte() {
    static const std::string path = rendertest::WritePicture("failure-matte.png", AlphaMatte());
    return path;
}
const std::string& SmallMatte() {
    // Smaller than the layer on purpose: only such a matte makes the render ask for a second,
    // layer-sized world.
    static const std::string path = rendertest::WritePicture("failure-small.png", rendertest::Solid(4, 3, 0, 0, 0, 9));
    return path;
}

// nth counts calls of that service from 1: for NewWorld, 1 is the picture's world and 2 the
// layer-sized one.
void Fail(Scene& s, const char* service, int nth = 1) { s.instance().faults().FailCall(service, nth, kFault); }

// The outcomes fall into groups. Trouble with the pixel format copies the layer and returns a
// code. No usable path copies it without one. Trouble with the registration falls back to the
// stored path and still keys. Trouble in getting the matte gives black without a code. The message
// depends on none of these: it appears when a suite that was asked for is missing, even if the
// render returns no error.
const FailureCase kFailureCases[] = {
    {"keyed", [](Scene&) {}, Out::Keyed, vk::kErrNone, false},
    {"pixel format suite missing", [](Scene& s) { s.instance().faults().MissingSuite(vk::kPixelFormatSuiteName); },
     Out::Copied, vk::kErrSuiteUnavailable, true},
    {"pixel format query fails", [](Scene& s) { Fail(s, "GetWorldPixelFormat"); }, Out::Copied, kFault, false},
    {"output not BGRA", [](Scene& s) { s.instance().pixelFormats().outputFormatOverride = 0x34333231; }, Out::Copied,
     vk::kErrWrongPixelFormat, false},
    {"'HHdn' examines the format too",
     [](Scene& s) {
         s.instance().In().appId = vk::kAppIdHHdn;
         s.instance().pixelFormats().outputFormatOverride = 0x34333231;
     },
     Out::Copied, vk::kErrWrongPixelFormat, false},
    {"other host: format not examined",
     [](Scene& s) {
         // Both a wrong format and a missing suite are set up. A keyed frame without a message
         // shows that this host id leads to neither being consulted.
         s.instance().In().appId = vk::FourCc("Xyzw");
         s.instance().pixelFormats().outputFormatOverride = 0x34333231;
         s.instance().faults().MissingSuite(vk::kPixelFormatSuiteName);
     },
     Out::Keyed, vk::kErrNone, false},
    {"empty path", [](Scene& s) { s.instance().params().SetMattePath(""); }, Out::Copied, vk::kErrNone, false},
    {"stored path without its end",
     [](Scene& s) {
         // Overwrites the stored block up to its last byte, so no terminator is left. The render
         // treats such a path like an empty one.
         std::memset(s.instance().params().Value(vk::kParamMattePath).u.arb.value, 'y', vk::kPathBlockSize);
     },
     Out::Copied, vk::kErrNone, false},
    {"registration suite missing: stored path",
     [](Scene& s) {
         // The registered name leads nowhere, so a render that used it would come out black. A
         // keyed frame proves the stored path was taken.
         s.instance().faults().MissingSuite(vk::kFileRegistrationSuiteName);
         s.instance().registrations().RegisterFile(vk::kFileRegistrationKey, "missing.png");
     },
     Out::Keyed, vk::kErrNone, true},
    {"registered path query fails: stored path",
     [](Scene& s) {
         // The same false registration, but here the suite is acquired and only its query fails,
         // so no message is left and the code is not passed on.
         Fail(s, "GetRegisteredPath");
         s.instance().registrations().RegisterFile(vk::kFileRegistrationKey, "missing.png");
     },
     Out::Keyed, vk::kErrNone, false},
    {"registered path without its end: stored path",
     [](Scene& s) { s.instance().registrations().unterminatedRegistration = true; }, Out::Keyed, vk::kErrNone, false},
    {"registered path replaces the stored one",
     [](Scene& s) { s.instance().params().SetMattePath("elsewhere.png"); }, Out::Keyed, vk::kErrNone, false},
    {"media suite missing", [](Scene& s) { s.instance().faults().MissingSuite(vk::kMediaRenderingSuiteName); },
     Out::Black, vk::kErrNone, true},
    {"frame info fails", [](Scene& s) { Fail(s, "GetFileFrameInfo"); }, Out::Black, vk::kErrNone, false},
    {"picture world refused", [](Scene& s) { Fail(s, "NewWorld"); }, Out::Black, vk::kErrNone, false},
    {"decoding fails", [](Scene& s) { Fail(s, "RenderFileToWorld"); }, Out::Black, vk::kErrNone, false},
    {"layer-sized world refused",
     [](Scene& s) {
         // The good matte has the layer's size and makes one world only, so the second NewWorld
         // would never be reached with it.
         s.Matte(SmallMatte());
         Fail(s, "NewWorld", 2);
     },
     Out::Black, vk::kErrNone, false},
    {"matte file missing", [](Scene& s) { s.Matte(rendertest::ScratchDir() + "/no-such-file.png"); }, Out::Black,
     vk::kErrNone, false},
    {"zero pixel aspect denominator", [](Scene& s) { s.instance().In().pixelAspectRatio = {1, 0}; }, Out::Black,
     vk::kErrNone, false},
    {"zero downsample numerator", [](Scene& s) { s.instance().In().downsampleY = {0, 1}; }, Out::Black,
     vk::kErrNone, false},
    {"matte release fails", [](Scene& s) { Fail(s, "DisposeWorld"); }, Out::Keyed, vk::kErrNone, false},
    {"black fill fails",
     [](Scene& s) {
         // The first failure sends the render to the black fill, and the second makes that fill
         // fail. With nothing left to fall back on, the fill's code is returned and the output
         // stays zero.
         Fail(s, "GetFileFrameInfo");
         Fail(s, "FillWorld");
     },
     Out::Untouched, kFault, false},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RenderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(RenderFailure, OutputCodeAndBalance) {
    const FailureCase& c = GetParam();
    Scene scene;
    scene.Layer(kW, kH);
    scene.Matte(GoodMatte());
    // Comes last in the setup so that a case can replace the layer's ratios, the matte or the
    // paths set above.
    c.arrange(scene);
    EXPECT_EQ(scene.Render(), c.code) << scene.instance().journal().Dump();
    EXPECT_EQ(Classify(scene), c.output) << scene.instance().journal().Dump();
    EXPECT_EQ(scene.instance().Message(), c.message ? "Not able to acquire KVFX Suite." : "");
    // Checked for every row: worlds and suites must be given back on the failing paths too.
    EXPECT_EQ(scene.Leftovers(), "") << scene.instance().journal().Dump();
}

// Case names hold quotes, colons and spaces, which a test name may not, so "'HHdn' examines the
// format too" becomes _HHdn__examines_the_format_too.
INSTANTIATE_TEST_SUITE_P(Table, RenderFailure, testing::ValuesIn(kFailureCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

TEST(RenderPath, RegisteredPathIsCopiedIntoTheStoredValue) {
    Scene scene;
    scene.Layer(kW, kH);
    scene.Matte(GoodMatte());
    // Changes the stored value only; the good matte stays registered with the host, and the render
    // must prefer it.
    scene.instance().params().SetMattePath("elsewhere.png");
    ASSERT_EQ(scene.Render(), vk::kErrNone);
    EXPECT_EQ(scene.instance().params().MattePath(), GoodMatte());
    // The path is written into the value in place, and the changed flag stays clear, so the host
    // is not told of a new parameter value.
    EXPECT_EQ(scene.instance().params().Value(vk::kParamMattePath).changeFlags & vk::kChangeFlagChanged, 0);
    const auto decoded = scene.instance().journal().Find("GetFileFrameInfo");
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].args[0], "\"" + GoodMatte() + "\"");
}

TEST(RenderPath, NoPathValueOrEmptyPathCopiesWithoutLookingUp) {
    Scene scene;
    scene.Layer(kW, kH);
    scene.Matte(GoodMatte());
    // A params array whose path record holds no value.
    vk::ParamDef path = scene.instance().params().Value(vk::kParamMattePath);
    // Clears the pointer in a local copy of the record, so the instance still owns its value and
    // can give it back at teardown.
    path.u.arb.value = nullptr;
    vk::ParamDef* params[vk::kParamCount];
    // Copies the array of pointers, not the records: all parameters but the path are still the
    // instance's own.
    std::memcpy(params, scene.instance().params().Array(), sizeof params);
    params[vk::kParamMattePath] = &path;
    // Drops the entries made so far, so the counts below speak of this one call.
    scene.instance().journal().Clear();
    EXPECT_EQ(scene.instance().Call(vk::kCmdRender, params, &scene.worlds().Output()), vk::kErrNone);
    EXPECT_EQ(scene.worlds().OutputPixels(), scene.layerPixels);
    EXPECT_EQ(scene.instance().journal().Count("GetRegisteredPath"), 0u);
    EXPECT_EQ(scene.instance().journal().Count("GetFileFrameInfo"), 0u);
}

// The host's own guard: a world record that states more pixels than the host
// holds for it is refused before a pixel is touched.
TEST(HostWorlds, RecordsBeyondTheirPixelsAreRefused) {
    Scene scene;
    hostsim::Instance& instance = scene.instance();
    // The callbacks are called directly here and not from within a render, so the test itself has
    // to make the instance current.
    const hostsim::CurrentScope scope(&instance);
    const vk::UtilCallbacks& util = instance.Util();
    const vk::EffectRef ref = instance.EffectRef();
    vk::EffectWorld world{}, other{};
    ASSERT_EQ(util.newWorld(ref, 4, 2, 0, &world), vk::kErrNone);
    ASSERT_EQ(util.newWorld(ref, 4, 2, 0, &other), vk::kErrNone);
    const vk::HostPixel colour{1, 2, 3, 4};
    struct Case {
        const char* name;
        int32_t width, height, rowbytes;
    };
    // Each world really holds 4 * 2 pixels of 4 bytes, 32 bytes in rows of 16. Three rows would
    // need 48 bytes, five pixels need 20 in a row of 16, and a step of 8 or -16 is less than one
    // row.
    for (const Case& c : {Case{"a row more", 4, 3, 16}, Case{"a pixel more a row", 5, 2, 16},
                          Case{"rows overlapping", 4, 2, 8}, Case{"rows walking backwards", 4, 2, -16}}) {
        // Only the stated numbers change; the copy still points at the same pixels as the real
        // record.
        vk::EffectWorld stated = world;
        stated.width = c.width;
        stated.height = c.height;
        stated.rowbytes = c.rowbytes;
        EXPECT_EQ(util.fillWorld(ref, &colour, nullptr, &stated), hostsim::kErrBadWorld) << c.name;
        EXPECT_EQ(util.copyWorld(ref, &other, &stated, nullptr, nullptr), hostsim::kErrBadWorld) << c.name;
        // The false record is tried on both sides of the copy, as either could lead past the
        // pixels.
        EXPECT_EQ(util.copyWorld(ref, &stated, &other, nullptr, nullptr), hostsim::kErrBadWorld) << c.name;
    }
    // The unaltered record still works, so the refusals came from the stated numbers and left the
    // world usable.
    EXPECT_EQ(util.fillWorld(ref, &colour, nullptr, &world), vk::kErrNone);
    EXPECT_EQ(util.copyWorld(ref, &world, &other, nullptr, nullptr), vk::kErrNone);
    EXPECT_EQ(std::memcmp(other.data, world.data, 4 * 4 * 2), 0);
    util.disposeWorld(ref, &world);
    util.disposeWorld(ref, &other);
    EXPECT_EQ(scene.Leftovers(), "");
}

}  // namespace
