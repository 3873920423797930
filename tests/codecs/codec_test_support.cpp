/*
 * Loads fixtures by their path under the source folder, reduces pixels to one number, and makes
 * pictures for the codec tests. The generators draw their variation from wrapping 32-bit unsigned
 * arithmetic with a fixed start, so the same arguments give the same bytes on each run.
 */
#include "tests/codecs/codec_test_support.h"

#include <algorithm>

#include "hostsim/codecs/codec.h"
#include "tests/support/module_under_test.h"

namespace codectest {

std::vector<uint8_t> SourceFile(const std::string& relative) {
    return hostsim::ReadFileBytes(testsupport::SourceDir() + "/" + relative);
}

uint64_t Checksum(std::span<const uint8_t> bytes) {
    uint64_t h = 1469598103934665603ull;
    for (const uint8_t b : bytes) {
        // The xor comes before the multiplication. The other order is a different hash, and the
        // recorded golden checksums would no longer match.
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

hostsim::Image Pattern(uint32_t width, uint32_t height, uint32_t seed) {
    hostsim::Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t{width} * height * 4);
    // Adding 1 makes seed 0 start from 1 instead of 0, and the multiplication sets neighbouring
    // seeds far apart.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : picture.rgba) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after a few steps.
        b = uint8_t(state >> 23);
    }
    return picture;
}

hostsim::Image PhotoLike(uint32_t width, uint32_t height) {
    hostsim::Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t{width} * height * 4);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Three bits less 3 give -3 to 4, the same for the three colours of a pixel.
            const int noise = int((state >> 16) & 7) - 3;
            uint8_t* p = &picture.rgba[(size_t{y} * width + x) * 4];
            const int r = int(x * 255 / width), g = int(y * 255 / height), b = int(((x + y) * 255 / (width + height)));
            p[0] = uint8_t(std::clamp(r + noise, 0, 255));
            p[1] = uint8_t(std::clamp(g + noise, 0, 255));
            p[2] = uint8_t(std::clamp(255 - b + noise, 0, 255));
            // Alpha is a chequerboard of 64-pixel squares: 200 at (0, 0), 255 at (64, 0), 200
            // again at (64, 64).
            p[3] = uint8_t(std::clamp(200 + int((x / 64 + y / 64) % 2) * 55, 0, 255));
        }
    }
    return picture;
}

}  // namespace codectest
