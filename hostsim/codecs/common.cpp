/*
 * Holds the refusals, size limits and big- and little-endian reads that the codecs share;
 * unreadable input ends in an Input error, and a picture that cannot be written in an Output
 * error.
 */
#include <string>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {

void Refuse(const std::string& why) { throw Error(ErrorKind::Input, why); }

void CheckWritable(const Image& picture, const char* format) {
    // The sides are tested first, so the byte count stays at or below 2^30; a 2 x 3 picture must
    // hold exactly 24 bytes.
    if (picture.width == 0 || picture.height == 0 || picture.width > kMaxImageSide || picture.height > kMaxImageSide ||
        picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        throw Error(ErrorKind::Output, std::string("cannot write a ") + format + " picture of " +
                                           std::to_string(picture.width) + " x " + std::to_string(picture.height));
    }
}

void CheckSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) {
        Refuse("empty picture: " + std::to_string(width) + " x " + std::to_string(height));
    }
    // Sides within the limit can still fail on area: 16384 x 16384 is 2^28 pixels against a limit
    // of 2^26.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
        Refuse("too large: " + std::to_string(width) + " x " + std::to_string(height));
    }
}

Image Blank(uint32_t width, uint32_t height) {
    CheckSize(width, height);
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(size_t{width} * height * 4, 0);
    return picture;
}

ImageInfo SizeInfo(uint32_t width, uint32_t height) {
    ImageInfo info;
    info.width = width;
    info.height = height;
    return info;
}

uint32_t ReadBe32(const uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 128 or more shifted as int would
    // reach the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t ReadBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace hostsim::codecs
