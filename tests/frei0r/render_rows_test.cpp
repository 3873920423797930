// Session::RenderRows, the entry the frei0r adapter keys through: pixels in
// and out of rows the caller owns give the frame RenderFrame gives, and
// nothing is written beside the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/core/session.h"
#include "hostsim/services/worlds.h"
#include "hostsim/codecs/codec.h"
#include "tests/support/module_under_test.h"

namespace {

using Order = hostsim::Session::RowOrder;

std::string Example(const std::string& name) { return testsupport::SourceDir() + "/examples/" + name; }

// Red and blue exchanged in every pixel of rows stride apart.
void SwapRedBlue(std::vector<uint8_t>& rows, size_t rowBytes, size_t stride) {
    // The bound tests a row without its padding, so the last row is still taken and the step after
    // it ends the loop. Padding is left alone, which lets the tests use it as guard bytes. A
    // second call undoes the first.
    for (size_t y = 0; y + rowBytes <= rows.size(); y += stride)
        for (size_t x = 0; x < rowBytes; x += 4) std::swap(rows[y + x], rows[y + x + 2]);
}

// A small layer with every byte different from its neighbours, so that a
// swapped channel or a shifted row shows.
hostsim::Image Layer(uint32_t width, uint32_t height) {
    hostsim::Image layer;
    layer.width = width;
    layer.height = height;
    layer.rgba.resize(size_t{4} * width * height);
    // The sum wraps at 256. The first pixel is 1, 8, 15, 22 and the second 42, 49, 56, 63; red and
    // blue are 14 apart in every pixel, so exchanging them cannot go unnoticed.
    for (size_t i = 0; i < layer.rgba.size(); ++i) layer.rgba[i] = uint8_t(i * 7 + i / 4 * 13 + 1);
    return layer;
}

struct Case {
    const char* name;
    uint32_t width, height;
    // Rendering in place uses the input's padding for both sides, so outPadding counts only when
    // the output has its own buffer.
    size_t inPadding, outPadding;  // bytes after each row
    const char* matte;             // nullptr: none, the layer passes through
    hostsim::Method method;
    bool reverse;
};

TEST(RenderRows, GivesTheFrameRenderFrameGives) {
    const std::vector<Case> cases = {
        {"portrait matte, alpha", 48, 27, 0, 0, "matte-alpha-portrait.png", hostsim::Method::Alpha, false},
        {"padded rows, luma reversed", 33, 20, 12, 4, "matte-luma-landscape.png", hostsim::Method::Luma, true},
        {"one pixel", 1, 1, 4, 0, "matte-luma-portrait.png", hostsim::Method::Luma, false},
        {"no matte", 16, 9, 8, 8, nullptr, hostsim::Method::Alpha, true},
        {"a matte that is not there", 16, 9, 0, 0, "no-such-matte.png", hostsim::Method::Alpha, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hostsim::Image layer = Layer(c.width, c.height);
        // Both sessions get the same settings. One supplies the expected frame once; the other
        // renders eight times per case, four combinations twice over, so state left by an earlier
        // call would show as a difference.
        hostsim::Session byFrame(testsupport::BuiltModule()), byRows(testsupport::BuiltModule());
        for (hostsim::Session* session : {&byFrame, &byRows}) {
            if (c.matte != nullptr) session->ChooseMatte(Example(c.matte));
            session->SetMethod(c.method);
            session->SetReverse(c.reverse);
        }
        const hostsim::Frame expected = byFrame.RenderFrame(layer);

        const size_t rowBytes = size_t{4} * c.width;
        // The 33 pixel case has rows of 132 bytes, 144 apart in the input and 136 apart in the
        // output. Unequal strides reveal a stride used on the wrong side.
        const size_t inStride = rowBytes + c.inPadding, outStride = rowBytes + c.outPadding;
        // Red-first rows copied by the host, blue-first rows the module keys
        // as they are, and those keyed in place.
        for (const auto& [order, inPlace] : {std::pair{Order::Rgba, false}, std::pair{Order::Bgra, false},
                                            std::pair{Order::Rgba, true}, std::pair{Order::Bgra, true}}) {
            SCOPED_TRACE(std::string(order == Order::Bgra ? "bgra" : "rgba") + (inPlace ? ", in place" : ""));
            // In place, the output is the input buffer, so it has to keep the input's stride.
            const size_t stride = inPlace ? inStride : outStride;
            // Twice: the second frame must not carry anything of the first.
            for (int round = 0; round < 2; ++round) {
                // Both buffers are made anew each round, because rendering in place overwrites the
                // layer. The two fill values mark which buffer a padding byte belongs to.
                std::vector<uint8_t> in(inStride * c.height, 0xEE), out(stride * c.height, 0xA5);
                for (uint32_t y = 0; y < c.height; ++y)
                    std::memcpy(in.data() + y * inStride, layer.rgba.data() + y * rowBytes, rowBytes);
                // The layer is red-first, so blue-first input is swapped before the call and the
                // result swapped back after it. The comparison below is then red-first for both
                // orders.
                if (order == Order::Bgra) SwapRedBlue(in, rowBytes, inStride);
                uint8_t* output = inPlace ? in.data() : out.data();
                const hostsim::Frame got =
                    byRows.RenderRows(c.width, c.height, in.data(), inStride, output, stride, {}, order);
                if (order == Order::Bgra) SwapRedBlue(inPlace ? in : out, rowBytes, stride);
                const std::vector<uint8_t>& keyed = inPlace ? in : out;
                // The report has to match as well as the pixels: a matte that is not there must be
                // described the same way by both entries.
                EXPECT_EQ(got.result, expected.result);
                EXPECT_EQ(got.mattePath, expected.mattePath);
                EXPECT_EQ(got.matteHad, expected.matteHad);
                EXPECT_EQ(got.matteProblem, expected.matteProblem);
                // The returned frame carries no pictures of its own; the pixels are only in the
                // caller's rows.
                EXPECT_TRUE(got.output.rgba.empty() && got.layer.rgba.empty());
                // The expected picture is packed without padding while the keyed rows lie a stride
                // apart, so each row is compared separately.
                for (uint32_t y = 0; y < c.height; ++y) {
                    EXPECT_EQ(std::memcmp(keyed.data() + y * stride, expected.output.rgba.data() + y * rowBytes,
                                          rowBytes),
                              0)
                        << "row " << y;
                    for (size_t p = rowBytes; p < stride; ++p)
                        EXPECT_EQ(keyed[y * stride + p], inPlace ? 0xEE : 0xA5) << "row " << y;
                }
                // The module's records no longer point at the caller's rows.
                if (order == Order::Bgra) {
                    // Blue-first rows are handed to the module directly, and these buffers are
                    // gone at the end of the round. A pointer kept in either world would dangle by
                    // the next frame.
                    EXPECT_EQ(byRows.instance().worlds().Layer().data, nullptr);
                    EXPECT_EQ(byRows.instance().worlds().Output().data, nullptr);
                }
            }
        }
        byFrame.TearDown();
        byRows.TearDown();
    }
}

// Frames of changing sizes, with RenderFrame in between, on one session:
// each is keyed as on its own.
TEST(RenderRows, FramesOfChangingSizesStayApart) {
    struct Step {
        uint32_t width, height;
        bool rows;  // RenderRows, else RenderFrame
    };
    // The order covers a repeated size, a smaller one, a RenderFrame in between and a return to
    // rows. The last step turns 16 x 9 into 9 x 16: both have 144 pixels, so storage matched by
    // byte count alone would not reveal the change of row length.
    const std::vector<Step> steps = {{16, 9, true}, {16, 9, true}, {8, 8, true},
                                     {16, 9, false}, {16, 9, true}, {9, 16, true}};
    hostsim::Session session(testsupport::BuiltModule());
    session.ChooseMatte(Example("matte-luma-portrait.png"));
    session.SetMethod(hostsim::Method::Luma);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        hostsim::Image layer = Layer(step.width, step.height);
        // Each step shifts every byte by another 29, so steps of equal size still have different
        // pictures and a frame left from the step before cannot pass.
        for (uint8_t& byte : layer.rgba) byte = uint8_t(byte + i * 29);
        // A new session for each step has no earlier frame, so its result is that of the picture
        // on its own.
        hostsim::Session reference(testsupport::BuiltModule());
        reference.ChooseMatte(Example("matte-luma-portrait.png"));
        reference.SetMethod(hostsim::Method::Luma);
        const hostsim::FrameBytes expected = reference.RenderFrame(layer).output.rgba;
        reference.TearDown();
        hostsim::FrameBytes got(layer.rgba.size(), 0);
        if (step.rows) {
            (void)session.RenderRows(step.width, step.height, layer.rgba.data(), size_t{4} * step.width, got.data(),
                                     size_t{4} * step.width);
        } else {
            got = session.RenderFrame(layer).output.rgba;
        }
        EXPECT_TRUE(got == expected) << "step " << i;
    }
    session.TearDown();
}

// An output the module leaves unwritten (its black fill refused) is the
// host's cleared world, as RenderFrame gives it, never the frame before.
TEST(RenderRows, AnUnwrittenOutputIsClearedNotTheFrameBefore) {
    const hostsim::Image layer = Layer(12, 10);
    const size_t rowBytes = size_t{4} * layer.width;
    hostsim::FrameBytes out(layer.rgba.size());
    hostsim::Session session(testsupport::BuiltModule()), reference(testsupport::BuiltModule());
    // The first frame is keyed with a real matte and fills out with a picture, so anything left
    // from it would show after the second.
    session.ChooseMatte(Example("matte-alpha-portrait.png"));
    (void)session.RenderRows(layer.width, layer.height, layer.rgba.data(), rowBytes, out.data(), rowBytes);
    // Both sessions get the same missing matte and the same refused fill, so the frame from
    // RenderFrame is a valid expectation for the one from RenderRows.
    for (hostsim::Session* s : {&session, &reference}) {
        s->ChooseMatte(Example("no-such-matte.png"));
        s->instance().faults().FailCall("FillWorld", 0, 1);
    }
    const hostsim::Frame expected = reference.RenderFrame(layer);
    const hostsim::Frame got =
        session.RenderRows(layer.width, layer.height, layer.rgba.data(), rowBytes, out.data(), rowBytes);
    EXPECT_EQ(got.result, expected.result);
    EXPECT_TRUE(out == expected.output.rgba);
    // Rows handed over as they are were not cleared: they keep what they held.
    std::vector<uint8_t> held(layer.rgba.size(), 0x5A);
    // The matte chosen is still the missing one; only the refusal is set again, for this third
    // frame. The result code stays that of the reference, although the pixels now differ from its
    // cleared world.
    session.instance().faults().FailCall("FillWorld", 0, 1);
    const hostsim::Frame kept = session.RenderRows(layer.width, layer.height, layer.rgba.data(), rowBytes, held.data(),
                                                   rowBytes, {}, Order::Bgra);
    EXPECT_EQ(kept.result, expected.result);
    EXPECT_TRUE(held == std::vector<uint8_t>(layer.rgba.size(), 0x5A));
    session.TearDown();
    reference.TearDown();
}

// Each bad request is tried in both row orders on one session and must throw hostsim::Error of
// kind Usage. Returning normally or throwing another kind fails the test.
TEST(RenderRows, RefusesWhatItCannotRender) {
    hostsim::Session session(testsupport::BuiltModule());
    // Room for 64 pixels, or 8 x 8 with rows of 32 bytes. Some requests below describe more memory
    // than this, so they must be refused before any row is touched.
    std::vector<uint8_t> in(64 * 4), out(64 * 4);
    hostsim::FrameOptions half;
    half.downsampleX = half.downsampleY = {1, 2};
    hostsim::FrameOptions zeroAspect;
    zeroAspect.pixelAspect = vk::Rational{0, 1};
    struct Refusal {
        const char* name;
        uint32_t width, height;
        const uint8_t* layer;
        size_t layerRowBytes;
        uint8_t* output;
        size_t outputRowBytes;
        hostsim::FrameOptions options;
    };
    // Eight pixels need 32 bytes, so rows of 28 are a pixel short and rows of 31 a byte short.
    // Sharing the buffer is refused unless start and stride are equal: at strides 32 and 36 the
    // second rows start 4 bytes apart and overlap. A stride of 1 << 31 is one more than a signed
    // 32-bit integer holds, and is refused even for a single row.
    const std::vector<Refusal> refusals = {
        {"empty", 0, 4, in.data(), 0, out.data(), 0, {}},
        {"beyond the host's side", hostsim::kMaxImageSide + 1, 1, in.data(), 1u << 20, out.data(), 1u << 20, {}},
        {"no layer rows", 8, 8, nullptr, 32, out.data(), 32, {}},
        {"no output rows", 8, 8, in.data(), 32, nullptr, 32, {}},
        {"layer rows too short", 8, 8, in.data(), 28, out.data(), 32, {}},
        {"output rows too short", 8, 8, in.data(), 32, out.data(), 31, {}},
        {"downsampled", 8, 8, in.data(), 32, out.data(), 32, half},
        {"zero pixel aspect", 8, 8, in.data(), 32, out.data(), 32, zeroAspect},
        {"output overlapping the layer", 8, 8, in.data(), 32, in.data() + 4, 32, {}},
        {"output rows over the layer's at another stride", 8, 2, in.data(), 32, in.data(), 36, {}},
        {"rows 2 GiB apart", 8, 1, in.data(), size_t{1} << 31, out.data(), 32, {}},
    };
    for (const Refusal& r : refusals) {
        for (const Order order : {Order::Rgba, Order::Bgra}) {
            try {
                (void)session.RenderRows(r.width, r.height, r.layer, r.layerRowBytes, r.output, r.outputRowBytes,
                                         r.options, order);
                ADD_FAILURE() << r.name << ": rendered";
            } catch (const hostsim::Error& e) {
                // The kind is checked too, so a failure from deeper in the host does not pass for
                // a refused argument.
                EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Usage) << r.name;
            }
        }
    }
    session.TearDown();
}

}  // namespace
