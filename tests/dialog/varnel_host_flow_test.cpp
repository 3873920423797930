// The whole flow as a user runs it: varnel-host demo, and render choosing a
// non-ASCII matte path through the dialog, saved in a project and rendered
// again from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/codecs/codec.h"
#include "hostsim/io/path.h"
#include "tests/support/module_under_test.h"

namespace {

namespace fs = std::filesystem;

// Runs varnel-host as a command and judges it by its exit status, its log and the PNG files it
// writes under the working directory. Alphas reduces a rendered image to its alpha bytes, taking
// bytes 3, 7, 11 and so on of the RGBA data, and both tests count values in such lists. The first
// test checks what demo leaves in its output directory. The second renders with a named matte,
// then renders again from the project saved by that run, so its two runs must stay in this order.
std::vector<uint8_t> Alphas(const fs::path& file) {
    const hostsim::Image image = hostsim::ReadImage(hostsim::Utf8FromPath(file));
    std::vector<uint8_t> alphas;
    for (size_t i = 3; i < image.rgba.size(); i += 4) alphas.push_back(image.rgba[i]);
    return alphas;
}

TEST(Flow, DemoRunsTheExamplesAndEndsBalanced) {
    const fs::path out = "flow-demo-out";
    // A run stopped by a failed ASSERT skips the cleanup at the end, and its old output could
    // otherwise satisfy the file checks below.
    fs::remove_all(out);
    const std::string log = "flow-demo.txt";
    ASSERT_EQ(testsupport::RunVarnelHost("demo --out " + out.string(), log), 0) << testsupport::ReadFile(log);
    const std::string printed = testsupport::ReadFile(log);
    EXPECT_NE(printed.find("every balance is zero"), std::string::npos) << printed;
    EXPECT_NE(printed.find("renders identical"), std::string::npos) << printed;
    EXPECT_TRUE(fs::is_regular_file(out / "contact-sheet.png"));
    EXPECT_TRUE(fs::is_regular_file(out / testsupport::PathOf("matte-alpha-landscape-\xC3\xBC-\xE9\x81\xAE\xE7\xBD\xA9.png")));

    // An opaque luma matte keys fully opaque with its alpha, fully clear reversed.
    const auto opaque = Alphas(out / "layer-matte-luma-landscape-alpha.png");
    const auto clear = Alphas(out / "layer-matte-luma-landscape-alpha-reversed.png");
    ASSERT_FALSE(opaque.empty());
    EXPECT_EQ(std::count(opaque.begin(), opaque.end(), 255), std::ptrdiff_t(opaque.size()));
    EXPECT_EQ(std::count(clear.begin(), clear.end(), 0), std::ptrdiff_t(clear.size()));
    // The alpha matte's reversal is its complement, pixel by pixel.
    const auto alpha = Alphas(out / "layer-matte-alpha-landscape-alpha.png");
    const auto reversed = Alphas(out / "layer-matte-alpha-landscape-alpha-reversed.png");
    ASSERT_EQ(alpha.size(), reversed.size());
    size_t complementary = 0;
    // The bytes are added as int, so 200 + 55 matches 255 while 255 + 255 gives 510 and does not
    // wrap; each match adds 1.
    for (size_t i = 0; i < alpha.size(); ++i) complementary += alpha[i] + reversed[i] == 255;
    EXPECT_EQ(complementary, alpha.size());
    // An image with one uniform alpha could pass the complement check, so both extremes must
    // occur.
    EXPECT_NE(std::count(alpha.begin(), alpha.end(), 255), 0);
    EXPECT_NE(std::count(alpha.begin(), alpha.end(), 0), 0);
    fs::remove_all(out);
    fs::remove(log);
}

TEST(Flow, RenderChoosesANonAsciiMatteThroughTheDialogAndKeepsItInTheProject) {
    const std::string matte = "flow-matte-\xC3\xBC-\xE9\x81\xAE\xE7\xBD\xA9.png";
    const std::string examples = testsupport::SourceDir() + "/examples";
    fs::copy_file(testsupport::PathOf(examples + "/matte-alpha-portrait.png"), testsupport::PathOf(matte),
                  fs::copy_options::overwrite_existing);
    // The quotes keep the layer path one argument when the source directory contains a space.
    const std::string layer = "\"" + examples + "/layer.png\"";
    const std::string log = "flow-render.txt";
    ASSERT_EQ(testsupport::RunVarnelHost("render --layer " + layer + " --matte " + matte + " --save-project flow.json -o flow-a.png",
                      log),
              0)
        << testsupport::ReadFile(log);
    // No matte is named here, so its path has to come from flow.json.
    ASSERT_EQ(testsupport::RunVarnelHost("render --layer " + layer + " --project flow.json -o flow-b.png", log), 0) << testsupport::ReadFile(log);
    EXPECT_NE(testsupport::ReadFile(log).find("matte: " + matte), std::string::npos) << testsupport::ReadFile(log);
    const std::string a = testsupport::ReadFile("flow-a.png"), b = testsupport::ReadFile("flow-b.png");
    // Two empty results would compare equal below.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    const auto alphas = Alphas("flow-a.png");
    EXPECT_NE(std::count(alphas.begin(), alphas.end(), 0), 0);  // keyed, not passed through or black
    EXPECT_NE(std::count(alphas.begin(), alphas.end(), 255), 0);
    for (const char* f : {"flow-a.png", "flow-b.png", "flow.json", "flow-render.txt"}) fs::remove(f);
    fs::remove(testsupport::PathOf(matte));
}

}  // namespace
