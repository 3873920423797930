// Render: generated layer and matte pairs keyed by the module and held pixel
// by pixel against the reference key. The host lays the layer and the output
// out its own way here: rows padded or packed, running up or down (negative
// rowbytes), an output larger than the layer, every buffer ending at a guard
// page, the layer read only. Sizes from 1 x 1 to 4K, odd widths, downsampled
// renders and pixel aspects, mattes kept as decoded or fitted, pass-through
// and opaque black, both kernels, reversed or not, in every kind of host.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/guarded.h"
#include "hostsim/validate/matte_files.h"
#include "hostsim/validate/models.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/session_support.h"

namespace hostsim::validate {
namespace {

// Solid, Quadrants and AsDecoded are the kinds that put a real picture on disk. That group is
// spelled out again in Describe, CasesAt and RunCase, so a new kind with a picture has to be added
// in those three places as well as in MatteName.
enum class Matte { EmptyPath, NoValue, AsDecoded, Solid, Quadrants, Missing, Undecodable };

// The switch has no default, so a compiler can warn when a new enumerator lacks a name. The final
// return covers values outside the enumeration.
const char* MatteName(Matte m) {
    switch (m) {
        case Matte::EmptyPath: return "no path";
        case Matte::NoValue: return "no path value";
        case Matte::AsDecoded: return "a layer-sized matte";
        case Matte::Solid: return "a solid matte";
        case Matte::Quadrants: return "a four-part matte";
        case Matte::Missing: return "a missing matte file";
        case Matte::Undecodable: return "an undecodable matte file";
    }
    return "?";
}

// Pad counts toward the stride in both directions. The sign of rowbytes comes from upward alone.
struct Layout {
    uint32_t pad = 0;      // bytes after each row's pixels, a multiple of 4
    bool upward = false;   // negative rowbytes: row 0 at the highest address
};

// One render to try. The defaults make the smallest plain case, 1 x 1 with packed rows and no
// path, so the case builders set just the fields they vary.
struct RenderCase {
    uint32_t width = 1, height = 1;
    Layout layer, output;
    uint32_t outExtraW = 0, outExtraH = 0;  // the output is larger than the layer
    Matte matte = Matte::EmptyPath;
    // Used when matte is a kind with a picture. Other kinds may carry a design that nothing reads.
    MatteDesign design;
    reference::Ratios ratios;
    // Any nonzero reverse counts as reversed, which is why cases use 7 as well as 1.
    int32_t method = 1, reverse = 0;
    uint32_t appId = vk::kAppIdHlDn;
    bool wrongFormat = false;  // the host reports the output in another format

    // Builds the line that identifies a case in steps and failures, leaving out whatever is at its
    // plain value. The first small case without a matte reads "13x6 layer (rows downward +12),
    // output (rows downward +12, 3x2 larger), no path, method 1", followed by the host.
    std::string Describe() const {
        auto ratio = [](uint32_t n, uint32_t d) { return std::to_string(n) + "/" + std::to_string(d); };
        auto layout = [](const Layout& l) {
            return std::string(l.upward ? "rows upward" : "rows downward") + (l.pad ? " +" + std::to_string(l.pad) : "");
        };
        std::string text = std::to_string(width) + "x" + std::to_string(height) + " layer (" + layout(layer) +
                           "), output (" + layout(output);
        if (outExtraW || outExtraH) text += ", " + std::to_string(outExtraW) + "x" + std::to_string(outExtraH) + " larger";
        text += "), " + std::string(MatteName(matte));
        if (matte == Matte::AsDecoded || matte == Matte::Solid || matte == Matte::Quadrants) {
            text += " " + std::to_string(design.width) + "x" + std::to_string(design.height);
            if (design.parNum != design.parDen) text += " aspect " + ratio(design.parNum, design.parDen);
        }
        // Compares numerator with denominator, so a ratio written 2/2 counts as full resolution.
        // The downsample text appears when either axis is really reduced, and then shows both.
        if (ratios.dsXn != ratios.dsXd || ratios.dsYn != ratios.dsYd)
            text += ", downsample " + ratio(ratios.dsXn, ratios.dsXd) + " x " + ratio(ratios.dsYn, ratios.dsYd);
        if (ratios.parN != ratios.parD) text += ", layer aspect " + ratio(ratios.parN, ratios.parD);
        text += ", method " + std::to_string(method) + (reverse ? " reversed" : "");
        text += ", host " + ArgFourCc(appId);
        if (wrongFormat) text += ", output in another pixel format";
        return text;
    }
};

// --- the cases ----------------------------------------------------------------------------

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kOrange[4] = {200, 100, 50, 160};

// Chosen cases: every path and every layout at small sizes, then the
// documents' fitting examples at their full sizes.
std::vector<RenderCase> FixedCases(int level, uint64_t seed) {
    std::vector<RenderCase> cases;
    // Takes the case by value, so callers can go on changing or drop their own copy.
    auto add = [&](RenderCase c) { cases.push_back(c); };
    const Layout packed{}, padded{12, false}, upward{0, true}, upwardPadded{20, true};
    // Layouts and sizes, keyed exactly from layer-sized mattes.
    const uint32_t sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {7, 5}, {33, 17}, {64, 48}, {255, 3}, {1, 97}};
    // Runs through all 36 combinations of nine sizes and four layout pairs. It picks the kernel,
    // the reverse flag and the noise seed, so inserting a size or layout changes every case after
    // it in this group.
    int i = 0;
    for (const auto& s : sizes) {
        for (const auto& [layer, output] : {std::pair{packed, packed}, std::pair{padded, upward},
                                            std::pair{upwardPadded, padded}, std::pair{upward, upwardPadded}}) {
            RenderCase c;
            c.width = s[0];
            c.height = s[1];
            c.layer = layer;
            c.output = output;
            c.matte = Matte::AsDecoded;
            // The design has the layer's own size. Adding i gives each case different noise while
            // the same run seed still reproduces it.
            c.design = NoiseDesign(s[0], s[1], seed + uint64_t(i));
            c.method = int32_t(i % 4);   // 0, 1 alpha; 2, 3 luma
            // Four cases share a size, so i / 4 is the size's index: even sizes are keyed plainly,
            // odd ones reversed. For the second size i runs from 4 to 7, and i = 6 gets 7 while
            // the other three get 1.
            c.reverse = (i / 4) % 2 == 0 ? 0 : (i % 3 == 0 ? 7 : 1);
            add(c);
            ++i;
        }
    }
    // Every other path once, small.
    for (const Matte m : {Matte::EmptyPath, Matte::NoValue, Matte::Missing, Matte::Undecodable}) {
        for (const Layout& l : {padded, upward}) {
            RenderCase c;
            c.width = 13;
            c.height = 6;
            c.layer = l;
            c.output = l;
            // A 13 x 6 layer in a 16 x 8 output makes the frame kinds distinguishable: a black
            // fill has to reach the extra columns and rows, a copy of the layer must leave them
            // alone.
            c.outExtraW = 3;
            c.outExtraH = 2;
            c.matte = m;
            add(c);
        }
    }
    // Empty layers: nothing is read or written, with a matte or without.
    for (const auto& [w, h, m] : {std::tuple{0u, 4u, Matte::Solid}, std::tuple{4u, 0u, Matte::Quadrants},
                                  std::tuple{0u, 0u, Matte::EmptyPath}, std::tuple{5u, 0u, Matte::EmptyPath}}) {
        RenderCase c;
        c.width = w;
        c.height = h;
        c.layer = padded;
        c.output = upward;
        c.matte = m;
        // The EmptyPath cases also get a quadrant design here. It has no effect, because no
        // picture is written for them.
        c.design = m == Matte::Solid ? SolidDesign(6, 6, kOrange) : QuadrantDesign(20, 10);
        add(c);
    }
    for (const uint32_t host : {vk::kAppIdHlDn, vk::kAppIdHHdn, vk::FourCc("Xtrn")}) {
        RenderCase c;
        c.width = 9;
        c.height = 4;
        c.matte = Matte::Solid;
        c.design = SolidDesign(5, 5, kOrange);
        c.appId = host;
        c.wrongFormat = true;  // examined only in the two known hosts
        add(c);
    }
    // Fitted mattes, small, with every ratio.
    const struct {
        // Layer size, then the picture's own size and pixel aspect. The ratios that follow belong
        // to the render: downsampling and the layer's pixel aspect.
        uint32_t w, h, pw, ph, parN, parD;
        reference::Ratios ratios;
    } fitted[] = {
        {40, 24, 10, 10, 1, 1, {}},
        {40, 24, 30, 10, 1, 1, {}},
        {41, 23, 400, 300, 1, 1, {}},
        {60, 30, 100, 100, 1, 1, {1, 2, 1, 2, 1, 1}},
        {72, 48, 72, 48, 10, 11, {1, 1, 1, 1, 10, 11}},
        {72, 48, 10, 10, 1, 1, {1, 1, 1, 1, 10, 11}},
        {96, 54, 72, 48, 10, 11, {}},
        {95, 54, 96, 54, 1, 1, {}},
        {96, 54, 1, 1, 1, 2, {}},
        {48, 27, 96, 54, 1, 1, {1, 2, 1, 2, 1, 1}},
        {50, 40, 64, 64, 2, 1, {1, 3, 2, 3, 4, 3}},
    };
    // The layer's layout alternates with period 2 and the output's with period 3, so any six cases
    // in a row meet all four pairings of the two.
    int f = 0;
    for (const auto& x : fitted) {
        for (const bool quad : {false, true}) {
            RenderCase c;
            c.width = x.w;
            c.height = x.h;
            c.layer = f % 2 ? upward : packed;
            c.output = f % 3 ? padded : upwardPadded;
            c.matte = quad ? Matte::Quadrants : Matte::Solid;
            c.design = quad ? QuadrantDesign(x.pw, x.ph, x.parN, x.parD) : SolidDesign(x.pw, x.ph, kWhite, x.parN, x.parD);
            c.ratios = x.ratios;
            c.method = quad ? 1 + f % 2 : 2;
            c.reverse = f % 2;
            add(c);
            ++f;
        }
    }
    // These frames are large enough to cost real time, so lower levels skip them. They come after
    // the small cases, which keeps the indices of those the same at every level.
    if (level >= 3) {
        // The documents' examples at full size.
        const struct {
            uint32_t w, h, pw, ph, parN, parD;
            reference::Ratios ratios;
            Matte matte;
        } full[] = {
            {1920, 1080, 100, 100, 1, 1, {}, Matte::Quadrants},
            {1920, 1080, 300, 100, 1, 1, {}, Matte::Quadrants},
            {960, 540, 100, 100, 1, 1, {1, 2, 1, 2, 1, 1}, Matte::Quadrants},
            {1920, 1080, 1920, 1080, 1, 1, {}, Matte::AsDecoded},
            {720, 480, 720, 480, 10, 11, {1, 1, 1, 1, 10, 11}, Matte::AsDecoded},
            {720, 480, 100, 100, 1, 1, {1, 1, 1, 1, 10, 11}, Matte::Quadrants},
            {1920, 1080, 720, 480, 10, 11, {}, Matte::Quadrants},
            {1920, 1080, 1919, 1080, 1, 1, {}, Matte::Solid},
            {1920, 1080, 1, 1, 1, 2, {}, Matte::Solid},
            {960, 540, 1920, 1080, 1, 1, {1, 2, 1, 2, 1, 1}, Matte::Solid},
            {1920, 1080, 1, 1, 1, 1, {}, Matte::Solid},
            {3840, 2160, 160, 90, 1, 1, {}, Matte::Quadrants},
            {4095, 3, 5, 5, 1, 1, {}, Matte::Solid},
        };
        // Same scheme as above: layouts repeat with periods 2 and 3, while kernel and reverse
        // together run through their four combinations every four cases. With k = 3 the layer runs
        // upward, the output is upward with padding, the method is 2 and the key is reversed.
        int k = 0;
        for (const auto& x : full) {
            RenderCase c;
            c.width = x.w;
            c.height = x.h;
            c.layer = k % 2 ? upward : padded;
            c.output = k % 3 ? packed : upwardPadded;
            c.matte = x.matte;
            // The noise seeds start at seed + 77, clear of the first group's, which end at seed +
            // 35. Random cases start at seed + 1000.
            c.design = x.matte == Matte::Quadrants ? QuadrantDesign(x.pw, x.ph, x.parN, x.parD)
                       : x.matte == Matte::Solid  ? SolidDesign(x.pw, x.ph, kOrange, x.parN, x.parD)
                                                  : NoiseDesign(x.pw, x.ph, seed + 77 + uint64_t(k), x.parN, x.parD);
            c.ratios = x.ratios;
            c.method = 1 + k % 2;
            c.reverse = (k / 2) % 2;
            add(c);
            ++k;
        }
        // The widest pass-through frame, with no matte. Its layer runs upward and its output
        // downward with padding, so copying the whole buffer in one block cannot give the right
        // picture.
        RenderCase pass;
        pass.width = 4096;
        pass.height = 2160;
        pass.layer = upward;
        pass.output = padded;
        pass.matte = Matte::EmptyPath;
        add(pass);
    }
    if (level >= 4) {
        // A picture larger than the layer in both directions, 4000 x 3000 against 1920 x 1080, so
        // fitting has to shrink it.
        RenderCase big;
        big.width = 1920;
        big.height = 1080;
        big.matte = Matte::Quadrants;
        big.design = QuadrantDesign(4000, 3000);
        add(big);
    }
    return cases;
}

// Draws one entry of the list, which must not be empty because its size is the divisor. Repeating
// a value raises its weight: in {0, 0, 4, 12, 64} zero comes up about two times in five.
uint32_t Pick(std::mt19937_64& random, std::initializer_list<uint32_t> values) {
    return *(values.begin() + random() % values.size());
}

// Cases drawn from the seed: any size up to a few hundred pixels, any
// layout, matte, ratio, kernel and host; only placements the documents define.
RenderCase RandomCase(std::mt19937_64& random, uint64_t seed) {
    RenderCase c;
    // One case in eight is a long strip, up to 1500 x 40. The swap below turns about half of all
    // cases on their side, so tall strips occur too.
    const bool wide = random() % 8 == 0;
    c.width = uint32_t(1 + random() % (wide ? 1500 : 200));
    c.height = uint32_t(1 + random() % (wide ? 40 : 150));
    if (random() % 2) std::swap(c.width, c.height);
    // The braces matter: a braced list is evaluated left to right, so the padding is drawn before
    // the direction and a seed gives the same layouts everywhere.
    auto layout = [&] { return Layout{Pick(random, {0, 0, 4, 12, 64}), random() % 2 == 0}; };
    c.layer = layout();
    c.output = layout();
    if (random() % 4 == 0) {
        c.outExtraW = uint32_t(random() % 5);
        c.outExtraH = uint32_t(random() % 3);
    }
    // Out of ten draws three give a layer-sized matte, two a solid one, three quadrants, one no
    // path and one a missing file. NoValue and Undecodable are left to the fixed cases.
    const uint32_t kinds = uint32_t(random() % 10);
    c.matte = kinds < 3 ? Matte::AsDecoded : kinds < 5 ? Matte::Solid : kinds < 8 ? Matte::Quadrants
              : kinds == 8 ? Matte::EmptyPath : Matte::Missing;
    // The two terms are drawn independently, so the aspect can be an unusual one such as 40/3 or
    // 1/33, as well as equal ratios in different terms such as 10/11 and 40/44.
    const uint32_t parN = Pick(random, {1, 1, 10, 2, 1, 4, 40}), parD = Pick(random, {1, 1, 11, 1, 2, 3, 33});
    c.ratios.dsXn = 1;
    c.ratios.dsXd = Pick(random, {1, 1, 2, 3, 4});
    c.ratios.dsYn = 1;
    c.ratios.dsYd = Pick(random, {1, 1, 2, 3, 4});
    if (random() % 5 == 0) c.ratios.dsXn = c.ratios.dsXd = Pick(random, {2, 3});  // 2/2: the same ratio written otherwise
    c.ratios.parN = parN;
    c.ratios.parD = parD;
    const uint8_t colour[4] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
    if (c.matte == Matte::AsDecoded) {
        // Kept as decoded only at full resolution with the layer's own aspect.
        c.ratios.dsXn = c.ratios.dsXd = c.ratios.dsYn = c.ratios.dsYd = 1;
        // The design takes the layer's aspect terms as well as its size, so that picture and layer
        // agree in shape.
        c.design = NoiseDesign(c.width, c.height, seed, parN, parD);
    } else if (c.matte == Matte::Solid) {
        c.design = SolidDesign(uint32_t(1 + random() % 300), uint32_t(1 + random() % 300), colour,
                               Pick(random, {1, 1, 10, 1}), Pick(random, {1, 1, 11, 2}));
    } else {
        // Also reached for EmptyPath and Missing, where the design goes unused. The sides are at
        // least 8 pixels here, while a solid matte may be as small as 1 x 1.
        c.design = QuadrantDesign(uint32_t(8 + random() % 300), uint32_t(8 + random() % 300),
                                  Pick(random, {1, 1, 10, 3}), Pick(random, {1, 1, 11, 2}));
    }
    // Beyond the 0 to 3 of the fixed cases this gives 100 and, when the one in nine subtraction
    // applies, 99 or -1. The kernel choice is thus also tried with values outside the popup's
    // usual range.
    c.method = int32_t(Pick(random, {0, 1, 2, 3, 100})) - (random() % 9 == 0 ? 1 : 0);
    c.reverse = int32_t(Pick(random, {0, 0, 1, 7}));
    c.appId = Pick(random, {vk::kAppIdHlDn, vk::kAppIdHlDn, vk::kAppIdHHdn, vk::FourCc("Xtrn")});
    c.wrongFormat = random() % 12 == 0;
    return c;
}

// Fixed cases first, then the random ones. The position in this list is the case's id, so the
// order must depend on level and seed alone.
std::vector<RenderCase> CasesAt(int level, uint64_t seed) {
    std::vector<RenderCase> cases = FixedCases(level, seed);
    // Indexed by level - 1, so level has to lie between 1 and 5. Levels 1 and 2 run no random
    // cases.
    constexpr int kRandom[] = {0, 0, 40, 150, 400};
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 1);
    // The loop has no increment of its own: n advances when a case is kept, so a level always ends
    // up with its full number. A rejected case has already moved the generator on, so the retry
    // differs.
    for (int n = 0; n < kRandom[level - 1];) {
        RenderCase c = RandomCase(random, seed + 1000 + uint64_t(n));
        const bool hasPicture = c.matte == Matte::AsDecoded || c.matte == Matte::Solid || c.matte == Matte::Quadrants;
        // A case whose matte placement is undefined has no single right answer to compare with, so
        // it is drawn again. Cases without a picture need no placement and are always kept.
        if (hasPicture && !reference::PlaceMatte(c.width, c.height, c.ratios, c.design.width, c.design.height,
                                                 c.design.parNum, c.design.parDen)
                               .defined) {
            continue;
        }
        cases.push_back(c);
        ++n;
    }
    return cases;
}

constexpr int kShards = 4;

// Names the shards "1/4" to "4/4". RunRender reads the number before the slash back out, so the
// two must agree on this form.
std::vector<std::string> RenderParts(int level) {
    if (level < 2) return {};
    std::vector<std::string> parts;
    for (int i = 0; i < kShards; ++i) parts.push_back(std::to_string(i + 1) + "/" + std::to_string(kShards));
    return parts;
}

// --- the host's side of one render ------------------------------------------------------

// One buffer of rows as a host may lay it out, ending at a guard page.
class Rows {
public:
    // The last row in memory gets no padding, so its final pixel touches the guard page. Width 3,
    // height 2 and padding 12 give a stride of 24 and a buffer of 24 + 12 = 36 bytes. Running
    // upward, row 0 then starts at byte 24 and row 1 at byte 0. Height 0 is handled apart because
    // height - 1 would wrap around.
    Rows(uint32_t width, uint32_t height, const Layout& layout, const char* name)
        : stride_(int64_t(width) * 4 + layout.pad),
          buffer_(height == 0 ? 0 : size_t(stride_) * (height - 1) + size_t(width) * 4, name) {
        rowbytes_ = layout.upward ? -stride_ : stride_;
        first_ = layout.upward && height > 0 ? buffer_.data() + size_t(stride_) * (height - 1) : buffer_.data();
    }
    // The offset is computed in signed 64 bits, since rowbytes is negative for upward rows and a
    // large frame should not overflow.
    uint8_t* Row(uint32_t y) const { return first_ + int64_t(y) * rowbytes_; }
    uint8_t* First() const { return first_; }
    int32_t Rowbytes() const { return int32_t(rowbytes_); }
    GuardedBuffer& Buffer() { return buffer_; }
    // A copy of the whole buffer in address order, padding included, unlike Pixels, which follows
    // the rows and drops the padding.
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(buffer_.data(), buffer_.data() + buffer_.size()); }
    // The pixels of the top-left width x height, rows in order.
    std::vector<uint8_t> Pixels(uint32_t width, uint32_t height) const {
        std::vector<uint8_t> out(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height && width > 0; ++y) {
            std::memcpy(out.data() + size_t(y) * width * 4, Row(y), size_t(width) * 4);
        }
        return out;
    }

private:
    // stride_ must stay declared before buffer_: members are initialized in declaration order, and
    // the buffer's size is computed from the stride.
    int64_t stride_, rowbytes_ = 0;
    GuardedBuffer buffer_;
    uint8_t* first_ = nullptr;
};

// While a render runs, the output is the validator's: FillWorld and
// GetWorldPixelFormat answer for it under the host's own guard (journal and
// faults), and hand every other world to the host's services.
struct OutputOwner {
    // Compared by address to recognise the validator's output. Null means that no render is under
    // way.
    vk::EffectWorld* output = nullptr;
    uint32_t width = 0, height = 0;
    uint32_t format = vk::kPixelFormatBgra;
    vk::FillWorldFn hostFill = nullptr;
    int32_t (*hostFormat)(const vk::EffectWorld*, uint32_t*) = nullptr;
};
// Global because the callbacks are plain function pointers and cannot carry state. It describes
// one output at a time, so two renders must not overlap in one process.
OutputOwner gOwner;

// Stands in for the host's fill because the output's memory belongs to Rows. It clips to the
// output's size and steps by rowbytes, so upward and padded layouts are filled correctly.
int32_t FillOutput(vk::EffectRef ref, const vk::HostPixel* colour, const vk::Rect* rect, vk::EffectWorld* world) {
    if (world == nullptr || world != gOwner.output) return gOwner.hostFill(ref, colour, rect, world);
    Instance& instance = InstanceOf(ref, "FillWorld");
    const auto args = [&] {
        // Packed as alpha, red, green, blue for the journal, so opaque black shows as FF000000.
        // The pixel written below is in the opposite order, blue first.
        const uint32_t argb = colour == nullptr ? 0
                                                : (uint32_t(colour->alpha) << 24) | (uint32_t(colour->red) << 16) |
                                                      (uint32_t(colour->green) << 8) | colour->blue;
        return Args{colour == nullptr ? std::string("null") : ArgHex(argb), ArgRect(rect), ArgPtr(world)};
    };
    return Serve(instance, "FillWorld", args, [&](ServiceCall& call) -> int32_t {
        // A planned fault answers before anything is checked or written, so the output stays
        // untouched.
        if (call.Fault()) return *call.Fault();
        if (colour == nullptr) return kErrBadWorld;
        // No rectangle means the whole output, including any columns and rows beyond the layer. A
        // rectangle that is empty or lies outside ends up with right <= left or bottom <= top, and
        // the loops write nothing.
        vk::Rect area = rect != nullptr ? *rect : vk::Rect{0, 0, int32_t(gOwner.width), int32_t(gOwner.height)};
        area.left = std::max(area.left, 0);
        area.top = std::max(area.top, 0);
        area.right = std::min(area.right, int32_t(gOwner.width));
        area.bottom = std::min(area.bottom, int32_t(gOwner.height));
        const uint8_t pixel[4] = {colour->blue, colour->green, colour->red, colour->alpha};
        for (int32_t y = area.top; y < area.bottom; ++y) {
            uint8_t* row = world->data + int64_t(y) * world->rowbytes;
            for (int32_t x = area.left; x < area.right; ++x) std::memcpy(row + size_t(x) * 4, pixel, 4);
        }
        return 0;
    });
}

// This call gets no effect reference, so the instance has to come from the one currently running.
// Worlds other than the output go to the host's own function.
int32_t OutputFormat(const vk::EffectWorld* world, uint32_t* format) {
    if (world == nullptr || world != gOwner.output) return gOwner.hostFormat(world, format);
    Instance& instance = RequireCurrent("GetWorldPixelFormat");
    const auto args = [&] { return Args{ArgPtr(world), format != nullptr ? ArgHex(*format) : std::string("null")}; };
    return Serve(instance, "GetWorldPixelFormat", args, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        if (format == nullptr) return kErrBadWorld;
        *format = gOwner.format;
        return 0;
    });
}

// Pixels the layer and output start with: every byte differs from its neighbours.
void FillPattern(uint8_t* p, size_t n, uint64_t seed) {
    std::mt19937_64 random(seed);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(random());
}

// Runs one case from setup to verdict: write the matte, lay out the buffers, put the validator's
// services in place, render, restore the services, then compare with the model. Findings are
// appended to problems, so one run can report several; calls receives the journal of the render
// alone.
void RunCase(Context& context, const RenderCase& c, MatteFiles& files, std::vector<std::string>& problems,
             std::vector<std::string>& calls) {
    std::unique_ptr<Session> session = FreshSession(context, c.appId);
    Instance& instance = session->instance();
    // Parameters are looked up by type, so the check does not depend on the order in which the
    // module declares them.
    const int32_t pathIndex = instance.params().IndexOf(vk::kParamTypeArbitrary);
    const int32_t methodIndex = instance.params().IndexOf(vk::kParamTypePopup);
    const int32_t reverseIndex = instance.params().IndexOf(vk::kParamTypeCheckbox);
    if (pathIndex < 0 || methodIndex < 0 || reverseIndex < 0) {
        problems.push_back("the module has no path, method or reverse parameter");
        return;
    }

    // The matte.
    Image picture;
    std::string path;
    const bool hasPicture = c.matte == Matte::AsDecoded || c.matte == Matte::Solid || c.matte == Matte::Quadrants;
    if (hasPicture) {
        picture = MattePicture(c.design);
        path = files.Write(picture);
    } else if (c.matte == Matte::Missing) {
        path = files.Missing();
    } else if (c.matte == Matte::Undecodable) {
        path = files.Undecodable();
    }
    // EmptyPath and NoValue leave path empty, so nothing is chosen and the module keeps its
    // initial value.
    if (!path.empty()) session->ChooseMatte(path);
    instance.params().Value(methodIndex).u.popup.value = c.method;
    instance.params().Value(reverseIndex).u.checkbox.value = c.reverse;

    // The layer and the output, laid out as the case says.
    Rows layer(c.width, c.height, c.layer, "the input layer");
    FillPattern(layer.Buffer().data(), layer.Buffer().size(), context.Seed() ^ (uint64_t(c.width) << 20 | c.height));
    // Has to follow the fill. From here on a write by the module to its input faults at once.
    layer.Buffer().MakeReadOnly();
    const uint32_t outW = c.width + c.outExtraW, outH = c.height + c.outExtraH;
    Rows output(outW, outH, c.output, "the output");
    FillPattern(output.Buffer().data(), output.Buffer().size(), context.Seed() * 3 + outW);
    // Three snapshots taken before the render: the whole output buffer for finding stray writes,
    // and the visible pixels of layer and output for building the expected frame.
    const std::vector<uint8_t> outputBefore = output.Bytes();
    const std::vector<uint8_t> layerPixels = layer.Pixels(c.width, c.height);
    const std::vector<uint8_t> before = output.Pixels(c.width, c.height);

    // The layer and path parameters are changed in copies, and just the two pointers in params are
    // redirected. The instance's own definitions stay as they were, so NoValue can null the path
    // value without losing the stored one.
    vk::ParamDef layerParam = instance.params().Value(vk::kParamInput);
    layerParam.u.layer = vk::EffectWorld{};
    layerParam.u.layer.data = layer.First();
    layerParam.u.layer.rowbytes = layer.Rowbytes();
    layerParam.u.layer.width = int32_t(c.width);
    layerParam.u.layer.height = int32_t(c.height);
    vk::ParamDef pathParam = instance.params().Value(pathIndex);
    if (c.matte == Matte::NoValue) pathParam.u.arb.value = nullptr;
    vk::ParamDef* params[vk::kParamCount];
    std::memcpy(params, instance.params().Array(), sizeof params);
    params[vk::kParamInput] = &layerParam;
    params[pathIndex] = &pathParam;
    vk::EffectWorld out{};
    // Data points at row 0, which for upward rows is the highest row in memory, and rowbytes is
    // negative to match.
    out.data = output.First();
    out.rowbytes = output.Rowbytes();
    out.width = int32_t(outW);
    out.height = int32_t(outH);

    // The host's services for the validator's output.
    vk::UtilCallbacks util = *instance.In().utilCallbacks;
    vk::UtilCallbacks* const hostUtil = instance.In().utilCallbacks;
    // Must run before the next line replaces util.fillWorld, because it saves the host's function
    // from there. Otherwise FillOutput would forward to itself.
    gOwner = OutputOwner{&out, outW, outH, c.wrongFormat ? uint32_t(0x34333231) : vk::kPixelFormatBgra,
                         util.fillWorld, nullptr};
    util.fillWorld = &FillOutput;
    instance.In().utilCallbacks = &util;
    const auto* hostFormats = static_cast<const vk::PixelFormatSuite1*>(
        instance.broker().Find(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion));
    vk::PixelFormatSuite1 formats{};
    // Without a format suite on offer nothing is put in its place, and hostFormat stays null
    // because OutputFormat is never installed.
    if (hostFormats != nullptr) {
        formats = *hostFormats;
        gOwner.hostFormat = hostFormats->getWorldPixelFormat;
        formats.getWorldPixelFormat = &OutputFormat;
        instance.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &formats);
    }
    instance.In().downsampleX = {c.ratios.dsXn, c.ratios.dsXd};
    instance.In().downsampleY = {c.ratios.dsYn, c.ratios.dsYd};
    instance.In().pixelAspectRatio = {c.ratios.parN, c.ratios.parD};

    // Choosing the matte above may already have left entries. Clearing journal, message and faults
    // here makes everything read after the call belong to the render.
    instance.journal().Clear();
    instance.ClearMessage();
    instance.faults().Reset();
    context.Watch(&instance.journal());
    const int32_t result = instance.Call(vk::kCmdRender, params, &out);
    // Read straight after the call, before GiveBack makes further calls on the same instance.
    const std::string message = instance.Message();
    const auto counts = CountsOf(instance.faults());
    calls = JournalTail(instance.journal());
    context.Watch(nullptr);
    // The patched table, the suite copy and the output world are all locals of this function, so
    // the host's pointers go back before it returns.
    instance.In().utilCallbacks = hostUtil;
    if (hostFormats != nullptr) instance.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, hostFormats);
    gOwner = OutputOwner{};

    // What the documents give.
    const reference::Placement placement =
        hasPicture ? reference::PlaceMatte(c.width, c.height, c.ratios, c.design.width, c.design.height,
                                           c.design.parNum, c.design.parDen)
                   : reference::Placement{};
    // The model runs against a simulated host with no planned faults. CompareCounts below holds
    // the service counts of the real render against this same object.
    SimulatedHost host{FaultPlan{}};
    // Missing and Undecodable count as a set path although hasPicture is false. That pair of flags
    // is how the model tells a failed matte from no matte.
    const bool pathSet = c.matte != Matte::EmptyPath && c.matte != Matte::NoValue;
    const RenderModel model = ModelRender(host, c.appId, !c.wrongFormat, pathSet, hasPicture, placement.identity);
    if (result != model.result) problems.push_back("the render answered " + CodeName(result) + ", not " + CodeName(model.result));
    const std::string wantMessage = model.message ? model.messageText : std::string();
    if (message != wantMessage) problems.push_back("the render left the message \"" + message + "\"");
    MatteWorld matte;
    // With an identity placement the decoded picture is expected as it is, otherwise the design
    // fitted into the computed destination. Without a picture the matte stays empty.
    if (placement.identity) {
        matte = DecodedMatte(picture);
    } else if (hasPicture) {
        matte = FittedMatte(c.design, c.width, c.height, placement.destination);
    }
    // The black fill covers the whole output world the host handed over;
    // everything else covers the layer's size.
    const bool whole = model.frame == FrameKind::Black;
    // For a 13 x 6 layer in a 16 x 8 output a black frame is checked over 16 x 8, any other over
    // 13 x 6. The stray write check below uses the same area.
    const uint32_t w = whole ? outW : c.width, h = whole ? outH : c.height;
    const ExpectedFrame expected = Expect(model.frame, w, h, layerPixels, before, &matte, c.method, c.reverse);
    if (const std::string diff = CompareFrame(expected, output.First(), output.Rowbytes()); !diff.empty())
        problems.push_back(diff);
    // Nothing else of the output buffer is written: row padding, extra columns and rows.
    std::vector<uint8_t> after = output.Bytes();
    // Distance of row 0 from the lowest address. For eight packed upward rows of 16 pixels it is
    // 64 * 7 = 448, and row 1 is then at 384.
    const int64_t offset = output.First() - output.Buffer().data();
    // Puts the original bytes back over the area already compared. Whatever still differs was
    // written outside it.
    for (uint32_t y = 0; y < h && w > 0; ++y) {
        const int64_t at = offset + int64_t(y) * output.Rowbytes();
        std::memcpy(after.data() + at, outputBefore.data() + at, size_t(w) * 4);
    }
    if (after != outputBefore) {
        // The search needs no bound because the buffers are known to differ. The position counts
        // from the lowest address, which for upward rows is not where row 0 starts.
        size_t at = 0;
        while (after[at] == outputBefore[at]) ++at;
        problems.push_back("the module wrote outside the layer's pixels of the output, at byte " + std::to_string(at) +
                           " of its buffer");
    }
    // An overrun at the end hits the guard page during the render, but a write ahead of the data
    // goes unnoticed until this look afterwards.
    if (!layer.Buffer().SlackIntact() || !output.Buffer().SlackIntact())
        problems.push_back("the module wrote before the first row of a buffer");
    // Applies to unreadable mattes too: a render that fails to load its file must still leave the
    // user's choice in place.
    if (pathSet && instance.params().MattePath() != path) problems.push_back("the stored path changed to another one");
    if (const std::string difference = CompareCounts(host, counts); !difference.empty()) problems.push_back(difference);
    GiveBack(*session, problems);
}

void RunRender(Context& context) {
    // Each shard builds the complete list and then skips what is not its own, so an id names the
    // same case whichever shard runs it.
    const std::vector<RenderCase> cases = CasesAt(context.Level(), context.Seed());
    // atoi stops at the slash, so "3/4" gives 3 and shard 2, which takes cases 2, 6, 10 and so on.
    const int shard = std::atoi(context.Part().c_str()) - 1;
    MatteFiles files(context.WorkDir());
    for (size_t i = 0; i < cases.size(); ++i) {
        if (int(i % kShards) != shard) continue;
        // For one seed, ids 0 to 72 name the same cases at every level. Later ids shift as levels
        // add fixed cases: the first random case is 87 at level 3 and 88 at level 4.
        const std::string id = std::to_string(i);
        if (!context.Wants(id)) continue;
        const std::string what = cases[i].Describe();
        context.Step(id, what);
        std::vector<std::string> problems, calls;
        // Caught per case, so one that throws is reported and the rest still run. If it threw
        // before the journal was read, calls is empty.
        try {
            RunCase(context, cases[i], files, problems, calls);
        } catch (const Error& e) {
            problems.push_back(e.what());
        } catch (const std::exception& e) {
            problems.push_back(std::string("an exception reached the host: ") + e.what());
        }
        context.AddRuns();
        if (!problems.empty()) context.Fail(id, what + ": " + Joined(problems), &calls);
    }
}

// The level matches RenderParts, which returns no parts below 2. Designated initializers have to
// keep the order in which the fields are declared.
const Registrar kRender{{
    .name = "render",
    .order = 40,
    .level = 2,
    .summary = "generated layer and matte pairs (1x1 to 4K, odd widths, negative and padded rows, guard pages, "
               "downsampling, pixel aspects) keyed against the reference key; pass-through and black frames",
    .parts = &RenderParts,
    .run = &RunRender,
    .weight = 4,
}};

}  // namespace
}  // namespace hostsim::validate
