// make-examples: draws the project's sample pictures and writes them as PNGs
// into the folder given (examples/ in the source tree):
//   layer.png                    640 x 360, colourful, opaque
//   matte-alpha-landscape.png    480 x 270, soft shapes in the alpha channel
//   matte-alpha-portrait.png     180 x 320, the same kind, upright-telling
//   matte-luma-landscape.png     320 x 180, a brightness gradient, opaque
//   matte-luma-portrait.png      180 x 320, the same, vertical
// Flat colours and smooth ramps keep the files small.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/codecs/codec.h"
#include "hostsim/core/error.h"

namespace {

struct Canvas {
    uint32_t w, h;
    std::vector<uint8_t> rgba;
    Canvas(uint32_t width, uint32_t height) : w(width), h(height), rgba(size_t{4} * width * height, 0) {}
    uint8_t* At(uint32_t x, uint32_t y) { return &rgba[(size_t{y} * w + x) * 4]; }
    void Set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = At(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
};

// Coverage of a soft-edged disc at (x, y): 1 inside, 0 outside, a ramp of `soft` pixels.
double Disc(double x, double y, double cx, double cy, double radius, double soft) {
    return std::clamp((radius - std::hypot(x - cx, y - cy)) / soft + 0.5, 0.0, 1.0);
}
double Box(double x, double y, double l, double t, double r, double b, double soft) {
    const double d = std::max({l - x, x - r, t - y, y - b});
    return std::clamp(-d / soft + 0.5, 0.0, 1.0);
}

Canvas Layer() {
    Canvas c(640, 360);
    const uint8_t bands[6][3] = {{230, 57, 70}, {244, 162, 97}, {233, 196, 106}, {42, 157, 143}, {38, 70, 83},
                                 {131, 56, 236}};
    for (uint32_t y = 0; y < c.h; ++y) {
        for (uint32_t x = 0; x < c.w; ++x) {
            const uint8_t* band = bands[std::min<uint32_t>(5, (x + y / 2) / 120)];
            uint8_t r = band[0], g = band[1], b = band[2];
            if (Disc(x, y, 200, 150, 80, 1) > 0.5) r = 255, g = 255, b = 255;
            if (Disc(x, y, 200, 150, 50, 1) > 0.5) r = 20, g = 120, b = 220;
            if (Box(x, y, 400, 60, 560, 140, 1) > 0.5) r = 250, g = 220, b = 40;
            if (y > 300 && (x / 20) % 2 == 0) r = 30, g = 30, b = 30;
            c.Set(x, y, r, g, b, 255);
        }
    }
    return c;
}

// White, with alpha from soft shapes: a big disc to the left, a bar at the
// top right and a small disc below it, so that a flip or mirror shows.
Canvas AlphaMatte(uint32_t w, uint32_t h) {
    Canvas c(w, h);
    const double s = std::min(w, h) / 270.0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double fx = x + 0.5, fy = y + 0.5;
            double a = Disc(fx, fy, w * 0.33, h * 0.55, 90 * s, 24 * s);
            a = std::max(a, Box(fx, fy, w * 0.6, h * 0.1, w * 0.92, h * 0.25, 10 * s));
            a = std::max(a, Disc(fx, fy, w * 0.8, h * 0.75, 30 * s, 12 * s));
            c.Set(x, y, 255, 255, 255, uint8_t(std::lround(a * 255)));
        }
    }
    return c;
}

// Opaque grey ramp along the long side, dark to light, with a white block
// in the first corner.
Canvas LumaMatte(uint32_t w, uint32_t h) {
    Canvas c(w, h);
    const bool wide = w >= h;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double t = wide ? double(x) / (w - 1) : double(y) / (h - 1);
            uint8_t v = uint8_t(std::lround(t * 255));
            if (x < w / 6 && y < h / 6) v = 255;
            c.Set(x, y, v, v, v, 255);
        }
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-examples FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        Canvas canvas;
    } pictures[] = {
        {"layer.png", Layer()},
        {"matte-alpha-landscape.png", AlphaMatte(480, 270)},
        {"matte-alpha-portrait.png", AlphaMatte(180, 320)},
        {"matte-luma-landscape.png", LumaMatte(320, 180)},
        {"matte-luma-portrait.png", LumaMatte(180, 320)},
    };
    for (const auto& p : pictures) {
        const std::string path = folder + "/" + p.name;
        hostsim::Image picture;
        picture.width = p.canvas.w;
        picture.height = p.canvas.h;
        picture.rgba.assign(p.canvas.rgba.begin(), p.canvas.rgba.end());
        try {
            hostsim::WriteImage(path, picture);
        } catch (const hostsim::Error& e) {
            std::fprintf(stderr, "make-examples: %s: %s\n", path.c_str(), e.what());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
