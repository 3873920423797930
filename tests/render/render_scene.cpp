/*
 * Writes picture files for the render tests and drives single renders of the built module through
 * a host session. A test builds a Scene, gives it a layer and output, may add a matte, sends the
 * render command, and then reads the output world and what is left over. The layer and output must
 * be in place before Render, which takes the current output world. The scene owns its session and
 * works through a reference to that session's instance, so the reference is good for as long as
 * the scene lives.
 */
#include "tests/render/render_scene.h"

#include <array>
#include <filesystem>
#include <fstream>

#include "stb/stb_image_write.h"

namespace rendertest {
namespace {

// The CRC that PNG chunks carry, worked out bit by bit without a table. Subtracting the low bit
// from 0 gives a mask of all ones or all zeros, so the polynomial is applied when that bit is set.
// Empty input gives 0.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 9 becomes 00 00 00 09.
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

}  // namespace

std::string ScratchDir() {
    const std::filesystem::path dir = std::filesystem::path(testsupport::BinDir()) / "render-test-files";
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string WritePicture(const std::string& name, const hostsim::Image& picture) {
    const std::string path = ScratchDir() + "/" + name;
    // The file name's ending picks the format. A TGA returns before the pixel aspect is looked at,
    // so parNum and parDen have no effect on it.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0) {
        // Run-length TGA: quick to write and read for large plain pictures.
        std::ofstream out(path, std::ios::binary);
        // stb hands over the file in pieces and passes the context pointer back with each one;
        // here that is the stream.
        auto write = [](void* context, void* data, int size) {
            static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size);
        };
        EXPECT_TRUE(stbi_write_tga_to_func(write, &out, int(picture.width), int(picture.height), 4,
                                           picture.rgba.data()));
        return path;
    }
    hostsim::WriteImage(path, picture);
    if (picture.parNum == 1 && picture.parDen == 1) return path;
    // Insert pHYs after IHDR (signature 8 bytes, IHDR chunk 25): pixels per
    // unit x = den, y = num, so that a pixel's width over height is num/den.
    std::vector<uint8_t> bytes = hostsim::ReadFileBytes(path);
    // The chunk is 21 bytes: length 4, type 4, data 9 and CRC 4. The length counts just the data,
    // two numbers and the unit byte.
    std::vector<uint8_t> chunk;
    PutBe32(chunk, 9);
    for (char c : std::string("pHYs")) chunk.push_back(uint8_t(c));
    // For an aspect of 2/1 this writes x = 1 and y = 2: fewer pixels per unit across means wider
    // pixels.
    PutBe32(chunk, picture.parDen);
    PutBe32(chunk, picture.parNum);
    // Unit 0 means unspecified, so the two numbers state a ratio and no physical size.
    chunk.push_back(0);
    // The CRC covers type and data but not the length, so it starts 4 bytes in.
    PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

hostsim::Image Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t parNum,
                     uint32_t parDen) {
    hostsim::Image image;
    image.width = width;
    image.height = height;
    image.parNum = parNum;
    image.parDen = parDen;
    // Starting the product with size_t keeps large pictures from overflowing 32 bits.
    image.rgba.resize(size_t{4} * width * height);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = a;
    }
    return image;
}

std::vector<uint8_t> PatternLayer(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t{4} * width * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t{y} * width + x) * 4];
            // The values wrap at 256 for large layers; neighbouring pixels still differ, since
            // each step changes a byte by less than 256.
            p[0] = uint8_t(x * 7 + 1);
            p[1] = uint8_t(y * 11 + 2);
            p[2] = uint8_t(x + y * 3 + 3);
            p[3] = 77;
        }
    }
    return pixels;
}

// The order counts: instance_ refers into the session, which must exist first. The class declares
// session_ before it for that reason.
Scene::Scene() : session_(testsupport::BuiltSession()), instance_(session_->instance()) {}

// Whatever a test left behind is its own business (Leftovers tells): the
// session goes without a balance check.
Scene::~Scene() = default;

void Scene::Layer(uint32_t width, uint32_t height) {
    layerPixels = PatternLayer(width, height);
    worlds().MakeLayer(width, height, layerPixels.data());
    worlds().MakeOutput(width, height);
}

void Scene::Matte(const std::string& path) {
    instance_.params().SetMattePath(path);
    instance_.registrations().RegisterFile(vk::kFileRegistrationKey, path);
}

int32_t Scene::Render() {
    instance_.journal().Clear();
    instance_.ClearMessage();
    return instance_.Call(vk::kCmdRender, nullptr, &worlds().Output());
}

// An empty string means all is balanced, so a failed comparison names what remains, for example
// "worlds=1 suites=2 ".
std::string Scene::Leftovers() {
    const hostsim::Balance& b = instance_.balance();
    std::string text;
    if (b.worlds != 0) text += "worlds=" + std::to_string(b.worlds) + " ";
    if (b.suites != 0) text += "suites=" + std::to_string(b.suites) + " ";
    if (b.misuse != 0) text += "misuse=" + std::to_string(b.misuse) + " ";
    if (worlds().ModuleWorlds() != 0) text += "live module worlds ";
    return text;
}

}  // namespace rendertest
