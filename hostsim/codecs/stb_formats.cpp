// BMP, TGA, PSD and Softimage PIC: no library Debian carries reads them for
// both builds, so stb_image does, behind the host's own header checks.
// Every sniffer here accepts at least what stb's own test for the format
// accepts, and the table asks the stricter formats first, so a file handed
// to stb as one format is never taken by stb's loader of another.
#include <climits>
#include <cstring>
#include <string>

#include "hostsim/codecs/formats.h"
#include "hostsim/codecs/stb_read.h"

#include "stb/stb_image_write.h"

namespace hostsim::codecs {
namespace {

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

void CheckWritable(const Image& picture, const char* format) {
    if (picture.width == 0 || picture.height == 0 || picture.width > kMaxImageSide || picture.height > kMaxImageSide ||
        picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        throw Error(ErrorKind::Output, std::string("cannot write a ") + format + " picture of " +
                                           std::to_string(picture.width) + " x " + std::to_string(picture.height));
    }
}

}  // namespace

bool SniffBmp(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

bool SniffPsd(Bytes bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0; }

bool SniffPic(Bytes bytes) {
    static const uint8_t kMagic[4] = {0x53, 0x80, 0xF6, 0x34};
    return bytes.size() >= 4 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

// TGA has no signature: the header's fields must hold values a TGA can have
// (the same test stb applies before its loader).
bool SniffTga(Bytes bytes) {
    if (bytes.size() < 18) return false;
    const uint8_t mapType = bytes[1], type = bytes[2];
    if (mapType > 1) return false;
    if (mapType == 1) {
        if (type != 1 && type != 9) return false;
        const uint8_t entryBits = bytes[7];
        if (entryBits != 8 && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return false;
    } else if (type != 2 && type != 3 && type != 10 && type != 11) {
        return false;
    }
    if (ReadLe16(&bytes[12]) < 1 || ReadLe16(&bytes[14]) < 1) return false;
    const uint8_t bits = bytes[16];
    if (mapType == 1 && bits != 8 && bits != 16) return false;
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

ImageInfo BmpInfo(Bytes bytes) { return StbInfo(bytes, "BMP"); }
Image ReadBmp(Bytes bytes) { return StbRead8(bytes, "BMP"); }
Image ReadTga(Bytes bytes) { return StbRead8(bytes, "TGA"); }
Image ReadPic(Bytes bytes) { return StbRead8(bytes, "PIC"); }

// PSD: stb reads RGB pictures of 8 or 16 bits, raw or RLE; sixteen bits
// come back whole only from raw ones, so only those are asked for at 16.
Image ReadPsd(Bytes bytes) {
    if (bytes.size() < 26) Refuse("PSD picture is truncated: its header is incomplete");
    const uint16_t depth = ReadBe16(&bytes[22]);
    size_t at = 26;
    for (int section = 0; section < 3; ++section) {  // colour mode data, resources, layers
        if (bytes.size() - at < 4) Refuse("PSD picture is truncated: it ends before its pixels");
        const uint32_t length = ReadBe32(&bytes[at]);
        if (length > bytes.size() - at - 4) Refuse("PSD picture is truncated: it ends before its pixels");
        at += size_t{4} + length;
    }
    if (bytes.size() - at < 2) Refuse("PSD picture is truncated: it ends before its pixels");
    const bool raw = ReadBe16(&bytes[at]) == 0;
    return depth == 16 && raw ? StbRead16(bytes, "PSD") : StbRead8(bytes, "PSD");
}

std::vector<uint8_t> WriteBmp(const Image& picture) {
    CheckWritable(picture, "BMP");
    std::vector<uint8_t> out;
    if (!stbi_write_bmp_to_func(&Append, &out, int(picture.width), int(picture.height), 4, picture.rgba.data())) {
        throw Error(ErrorKind::Output, "cannot encode BMP");
    }
    return out;
}

std::vector<uint8_t> WriteTga(const Image& picture) {
    CheckWritable(picture, "TGA");
    std::vector<uint8_t> out;
    if (!stbi_write_tga_to_func(&Append, &out, int(picture.width), int(picture.height), 4, picture.rgba.data())) {
        throw Error(ErrorKind::Output, "cannot encode TGA");
    }
    return out;
}

}  // namespace hostsim::codecs
