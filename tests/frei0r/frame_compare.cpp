// frame-compare EXPECTED ACTUAL: exits 0 when the two pictures have the same
// size and the same RGBA bytes, 1 naming the first difference otherwise, 2
// when either cannot be read.
#include <cstdio>
#include <string>

#include "hostsim/codecs/codec.h"
#include "hostsim/core/error.h"

namespace {

// Turns a picture that cannot be read into one stderr line and false, which main answers with exit
// code 2. The target is assigned only after a successful read; exceptions other than
// hostsim::Error pass through.
bool Read(const char* path, hostsim::Image* picture) {
    try {
        *picture = hostsim::ReadImage(path);
        return true;
    } catch (const hostsim::Error& e) {
        std::fprintf(stderr, "frame-compare: %s: %s\n", path, e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: frame-compare EXPECTED ACTUAL\n");
        return 2;
    }
    hostsim::Image expected, actual;
    if (!Read(argv[1], &expected) || !Read(argv[2], &actual)) return 2;
    // The sizes must agree first: the byte loop runs over the expected picture's length and
    // indexes both pictures with it.
    if (expected.width != actual.width || expected.height != actual.height) {
        std::printf("%s: %u x %u, expected %u x %u\n", argv[2], actual.width, actual.height, expected.width,
                    expected.height);
        return 1;
    }
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.rgba.size(); ++i) {
        if (expected.rgba[i] == actual.rgba[i]) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return 0;
    // Pixels are four bytes each, row after row. At width 10, byte 94 is pixel 23, channel 2,
    // which is x 3, y 2.
    const size_t pixel = first / 4;
    std::printf("%s: %zu bytes differ, the first at x %zu y %zu channel %zu: %d, expected %d\n", argv[2], differing,
                pixel % expected.width, pixel / expected.width, first % 4, actual.rgba[first], expected.rgba[first]);
    return 1;
}
