// BMP, TGA and Softimage PIC: no library Debian carries reads them for
// both builds, so stb_image does, behind the host's own header checks.
// Every sniffer here accepts at least what stb's own test for the format
// accepts, and the table asks the stricter formats first, so a file handed
// to stb as one format is never taken by stb's loader of another.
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


}  // namespace

bool SniffBmp(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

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

namespace {

// stb's BMP and TGA readers take bytes past the end of the file as zeros: a
// file too short for its pixels would decode (slowly, if it claims to be
// large) into a picture that is not in it. These are the fewest bytes a
// whole file of the header's size can have.
void CheckLength(Bytes bytes, uint64_t least, const char* format) {
    if (bytes.size() < least) {
        Refuse(std::string(format) + " picture is truncated: its pixels need " + std::to_string(least) +
               " bytes, the file has " + std::to_string(bytes.size()));
    }
}

uint64_t ReadLe32(const uint8_t* p) { return uint64_t(ReadLe16(p)) | (uint64_t(ReadLe16(p + 2)) << 16); }

}  // namespace

// stb's header readers, like its loaders, try every format in turn: each is
// handed only bytes the host has recognised as its format.
ImageInfo BmpInfo(Bytes bytes) {
    if (!SniffBmp(bytes)) Refuse("BMP picture is damaged: no BMP signature");
    return StbInfo(bytes, "BMP");
}

ImageInfo TgaInfo(Bytes bytes) {
    // TGA has no signature of its own: bytes that another format claims
    // would be read by stb as that format.
    if (!SniffTga(bytes) || SniffPng(bytes) || SniffJpeg(bytes) || SniffGif(bytes) || SniffBmp(bytes) ||
        SniffPsd(bytes) || SniffPic(bytes) || SniffPnm(bytes) || SniffHdr(bytes)) {
        Refuse("TGA picture is damaged: its header holds no TGA values");
    }
    return StbInfo(bytes, "TGA");
}

ImageInfo PicInfo(Bytes bytes) {
    if (!SniffPic(bytes)) Refuse("PIC picture is damaged: no PIC signature");
    return StbInfo(bytes, "PIC");
}

Image ReadBmp(Bytes bytes) {
    const ImageInfo info = BmpInfo(bytes);
    CheckLength(bytes, 18, "BMP");
    const uint64_t headerSize = ReadLe32(&bytes[14]);
    CheckLength(bytes, headerSize == 12 ? 26 : 34, "BMP");  // the fields read below
    const uint64_t bits = headerSize == 12 ? ReadLe16(&bytes[24]) : ReadLe16(&bytes[28]);
    const uint64_t compression = headerSize == 12 ? 0 : ReadLe32(&bytes[30]);
    // Run-length files (1, 2) are refused by stb; every other kind stores
    // rows of the full stride.
    if (compression != 1 && compression != 2) {
        const uint64_t stride = (uint64_t{info.width} * bits + 31) / 32 * 4;
        CheckLength(bytes, 14 + headerSize + stride * info.height, "BMP");
    }
    return StbRead8(bytes, "BMP");
}

Image ReadTga(Bytes bytes) {
    const ImageInfo info = TgaInfo(bytes);
    const bool indexed = bytes[1] == 1;
    const bool rle = bytes[2] >= 9;
    const uint64_t bits = bytes[16];
    const uint64_t pixelBytes = bits == 15 ? 2 : (bits + 7) / 8;
    // stb skips the palette's first index in bytes before the palette itself.
    const uint64_t palette =
        indexed ? ReadLe16(&bytes[3]) + uint64_t{ReadLe16(&bytes[5])} * ((uint64_t{bytes[7]} + 7) / 8) : 0;
    const uint64_t pixels = uint64_t{info.width} * info.height;
    const uint64_t start = 18 + uint64_t{bytes[0]} + palette;
    if (!rle) {
        CheckLength(bytes, start + pixels * pixelBytes, "TGA");
    } else {
        // Each packet: a header byte, then one pixel repeated (high bit set)
        // or that many pixels (1 to 128 either way).
        CheckLength(bytes, start, "TGA");
        uint64_t at = start, covered = 0;
        while (covered < pixels) {
            if (at >= bytes.size()) CheckLength(bytes, at + 1, "TGA");
            const uint8_t header = bytes[at];
            const uint64_t count = (header & 127u) + 1u;
            at += 1 + ((header & 128u) != 0 ? pixelBytes : count * pixelBytes);
            covered += count;
        }
        CheckLength(bytes, at, "TGA");
    }
    return StbRead8(bytes, "TGA");
}

Image ReadPic(Bytes bytes) {
    PicInfo(bytes);
    return StbRead8(bytes, "PIC");
}

namespace {

using StbWriter = int (*)(stbi_write_func*, void*, int, int, int, const void*);

std::vector<uint8_t> Write(const Image& picture, const char* format, StbWriter write) {
    CheckWritable(picture, format);
    // stb writes from red-green-blue-alpha rows only.
    const bool rgba = picture.order == PixelOrder::Rgba;
    const FrameBytes swapped = rgba ? FrameBytes{} : SwapRedBlue(picture.rgba);
    std::vector<uint8_t> out;
    const uint8_t* rows = rgba ? picture.rgba.data() : swapped.data();
    if (!write(&Append, &out, int(picture.width), int(picture.height), 4, rows)) {
        throw Error(ErrorKind::Output, std::string("cannot encode ") + format);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> WriteBmp(const Image& picture) { return Write(picture, "BMP", &stbi_write_bmp_to_func); }
std::vector<uint8_t> WriteTga(const Image& picture) { return Write(picture, "TGA", &stbi_write_tga_to_func); }

}  // namespace hostsim::codecs
