#include "hostsim/validate/matte_files.h"

#include <vector>

#include <zlib.h>

#include "hostsim/codecs/codec.h"
#include "hostsim/io/files.h"

namespace hostsim::validate {
namespace {

// Pictures above this many pixels go to TGA: quick to write and to read.
constexpr uint64_t kCompressedUpTo = 256 * 256;

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The host's PNG writer states no aspect; a pHYs chunk after IHDR (8 bytes
// of signature, 25 of IHDR) does: pixels per unit x = den, y = num, so that
// a pixel's width over its height is num/den.
void StateAspect(std::vector<uint8_t>& png, uint32_t parNum, uint32_t parDen) {
    std::vector<uint8_t> chunk;
    PutBe32(chunk, 9);
    for (const char c : {'p', 'H', 'Y', 's'}) chunk.push_back(uint8_t(c));
    PutBe32(chunk, parDen);
    PutBe32(chunk, parNum);
    chunk.push_back(0);
    PutBe32(chunk, uint32_t(crc32(0L, chunk.data() + 4, uInt(chunk.size() - 4))));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
}

}  // namespace

std::string MatteFiles::NextName(const char* extension) {
    return folder_ + "/matte-" + std::to_string(next_++) + extension;
}

std::string MatteFiles::Write(const Image& picture) {
    const bool square = picture.parNum == picture.parDen;
    if (square && uint64_t{picture.width} * picture.height > kCompressedUpTo) {
        const std::string path = NextName(".tga");
        WriteImage(path, picture);
        return path;
    }
    const std::string path = NextName(".png");
    std::vector<uint8_t> bytes = EncodeImage(path, picture);
    if (!square) StateAspect(bytes, picture.parNum, picture.parDen);
    WriteFileAtomically(path, bytes);
    return path;
}

std::string MatteFiles::Undecodable() {
    const std::string path = NextName(".png");
    const std::string text = "not a picture at all";
    WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

std::string MatteFiles::Missing() { return NextName(".png") + ".missing"; }

}  // namespace hostsim::validate
