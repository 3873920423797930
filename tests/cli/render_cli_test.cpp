// varnel-host render as people run it: outputs written for good input, one
// line and a non-zero exit for bad input of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hostsim/codecs/codec.h"
#include "tests/support/module_under_test.h"

namespace {

// The folder is made when needed but not emptied, so files from earlier runs may still be in it.
std::string ScratchDir() {
    const std::filesystem::path dir = std::filesystem::path(testsupport::BinDir()) / "render-cli-files";
    std::filesystem::create_directories(dir);
    return dir.string();
}

struct CliRun {
    int exitCode;
    std::string errors;
};

// The arguments go in as one piece of command line, so the caller quotes the paths. The error text
// travels through a file in the scratch folder, read back once the run has returned.
CliRun VarnelHost(const std::string& arguments) {
    const std::string errors = ScratchDir() + "/cli-stderr.txt";
    const int exitCode = testsupport::RunVarnelHost("render " + arguments, errors, /*errorsOnly=*/true);
    return {exitCode, testsupport::ReadFile(errors)};
}

std::string Quote(const std::string& path) { return "\"" + path + "\""; }

TEST(RenderCli, WritesTheKeyAndTheSheet) {
    const std::string examples = testsupport::SourceDir() + "/examples/";
    const std::string out = ScratchDir() + "/cli-out.png";
    const std::string sheet = ScratchDir() + "/cli-sheet.png";
    // An output left by an earlier run would let the size checks pass although nothing was written
    // now. Removing a file that is not there is no error.
    std::filesystem::remove(out);
    std::filesystem::remove(sheet);
    const CliRun run = VarnelHost("--layer " + Quote(examples + "layer.png") + " --matte " +
                               Quote(examples + "matte-luma-portrait.png") + " --method luma --reverse -o " +
                               Quote(out) + " --sheet " + Quote(sheet));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    hostsim::ImageInfo info = hostsim::ReadImageInfo(out);
    // The output takes the size of the layer, 640 by 360, and not that of the portrait matte, 180
    // by 320.
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 360u);
    info = hostsim::ReadImageInfo(sheet);
    // Three layer widths and 32 pixels more: 1952 for this layer.
    EXPECT_EQ(info.width, 3 * 640u + 32);
}

TEST(RenderCli, BadInputOfItsOwnFailsWithOneLine) {
    const std::string inputs = testsupport::SourceDir() + "/tests/render/inputs/";
    const std::string layer = Quote(testsupport::SourceDir() + "/examples/layer.png");
    // Three layers that cannot be read, an output in a folder that does not exist, then option
    // values out of form or range. 4294967296 is one more than 32 unsigned bits hold, and 1/2x has
    // text after a valid ratio.
    const std::string cases[] = {
        "--layer " + Quote(inputs + "no-such-file.png"),
        "--layer " + Quote(inputs + "not-an-image.png"),
        "--layer " + Quote(inputs + "huge-dimensions.png"),
        "--layer " + layer + " -o " + Quote(ScratchDir() + "/no-such-folder/out.png"),
        "--layer " + layer + " --method sideways",
        "--layer " + layer + " --downsample 1/0",
        "--layer " + layer + " --par -1/2",
        "--layer " + layer + " --par 4294967296/1",
        "--layer " + layer + " --par 1/2x",
    };
    for (const std::string& arguments : cases) {
        const CliRun run = VarnelHost(arguments);
        EXPECT_NE(run.exitCode, 0) << arguments;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the prefix.
        EXPECT_EQ(run.errors.rfind("varnel-host: ", 0), 0u) << arguments << ": " << run.errors;
        // The first line break must be the last character: one line, and a finished one. Empty
        // text would pass here, since npos equals 0 - 1 in size_t, but the prefix check above has
        // already failed it.
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << arguments << ": " << run.errors;
    }
}

TEST(RenderCli, UndecodableMatteWarnsAndGivesBlack) {
    const std::string out = ScratchDir() + "/cli-black.png";
    const CliRun run = VarnelHost("--layer " + Quote(testsupport::SourceDir() + "/examples/layer.png") + " --matte " +
                               Quote(testsupport::SourceDir() + "/tests/render/inputs/truncated.png") + " -o " +
                               Quote(out));
    // Unlike a layer that cannot be read, such a matte is no failure: the exit code stays 0 and
    // only a warning is printed.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("the matte could not be had"), std::string::npos) << run.errors;
    const hostsim::Image image = hostsim::ReadImage(out);
    // The OR is 0 only if red, green and blue are all 0. With the alpha below, the first pixel is
    // opaque black, not transparent.
    EXPECT_EQ(image.rgba[0] | image.rgba[1] | image.rgba[2], 0);
    EXPECT_EQ(image.rgba[3], 255);
}

}  // namespace
