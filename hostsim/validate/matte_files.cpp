#include "hostsim/validate/matte_files.h"

#include <array>
#include <fstream>
#include <vector>

#include "hostsim/core/error.h"
#include "hostsim/io/utf8_path.h"
#include "hostsim/media/image_file.h"
#include "stb/stb_image_write.h"

namespace hostsim::validate {
namespace {

// Pictures above this many pixels go to uncompressed TGA: quick to write and read.
constexpr uint64_t kCompressedUpTo = 256 * 256;

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw Error(ErrorKind::Output, path + ": cannot be written");
}

}  // namespace

std::string MatteFiles::NextName(const char* extension) {
    return folder_ + "/matte-" + std::to_string(next_++) + extension;
}

std::string MatteFiles::Write(const Image& picture) {
    const bool large = uint64_t{picture.width} * picture.height > kCompressedUpTo;
    if (large && picture.parNum == picture.parDen) {
        const std::string path = NextName(".tga");
        std::vector<uint8_t> bytes;
        auto append = [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        };
        stbi_write_tga_with_rle = 0;
        if (!stbi_write_tga_to_func(append, &bytes, int(picture.width), int(picture.height), 4, picture.rgba.data())) {
            throw Error(ErrorKind::Output, path + ": cannot be encoded");
        }
        WriteBytes(path, bytes);
        return path;
    }
    const std::string path = NextName(".png");
    std::string error;
    if (!WritePng(path, picture.width, picture.height, picture.rgba.data(), &error)) {
        throw Error(ErrorKind::Output, path + ": " + error);
    }
    if (picture.parNum == picture.parDen) return path;
    // The aspect in a pHYs chunk right after IHDR (8 bytes of signature, 25
    // of IHDR): pixels per unit x = den, y = num, so that a pixel's width
    // over its height is num/den.
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes, &error)) throw Error(ErrorKind::Output, path + ": " + error);
    std::vector<uint8_t> chunk;
    PutBe32(chunk, 9);
    for (const char c : {'p', 'H', 'Y', 's'}) chunk.push_back(uint8_t(c));
    PutBe32(chunk, picture.parDen);
    PutBe32(chunk, picture.parNum);
    chunk.push_back(0);
    PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    WriteBytes(path, bytes);
    return path;
}

std::string MatteFiles::Undecodable() {
    const std::string path = NextName(".png");
    const std::string text = "not a picture at all";
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

std::string MatteFiles::Missing() { return NextName(".png") + ".missing"; }

}  // namespace hostsim::validate
