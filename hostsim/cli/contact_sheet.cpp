/*
 * Fills one opaque RGBA image with the ground grey up front, then samples pictures into its cells.
 * Put overwrites just the pixels a picture covers, so cells may be filled in any order, but row
 * and column must lie inside the grid given to the constructor.
 */
#include "hostsim/cli/contact_sheet.h"

#include <algorithm>

namespace varnelhost {

ContactSheet::ContactSheet(uint32_t rows, uint32_t columns, uint32_t cellWidth, uint32_t cellHeight, Look look)
    : cellWidth_(cellWidth), cellHeight_(cellHeight), look_(look) {
    // One gap precedes each column and one more closes the row: 6 columns of 192 with a gap of 8
    // give 6 * 200 + 8 = 1208.
    sheet_.width = columns * (cellWidth + look.gap) + look.gap;
    sheet_.height = rows * (cellHeight + look.gap) + look.gap;
    sheet_.rgba.resize(size_t{4} * sheet_.width * sheet_.height);
    for (size_t i = 0; i < sheet_.rgba.size(); i += 4) {
        sheet_.rgba[i] = sheet_.rgba[i + 1] = sheet_.rgba[i + 2] = look.ground;
        sheet_.rgba[i + 3] = 255;
    }
}

void ContactSheet::Put(uint32_t row, uint32_t column, const hostsim::Image& picture, Show show) {
    const uint32_t w = picture.width, h = picture.height;
    if (w == 0 || h == 0) return;
    // The tighter axis sets the scale, which may also enlarge: 384x192 in a 192 cell gives 0.5, so
    // 192x96, placed 48 below the cell's top. The clamps keep a very thin picture at least one
    // pixel across.
    const double scale = std::min(double(cellWidth_) / w, double(cellHeight_) / h);
    const uint32_t cw = std::clamp<uint32_t>(uint32_t(w * scale), 1, cellWidth_);
    const uint32_t ch = std::clamp<uint32_t>(uint32_t(h * scale), 1, cellHeight_);
    const uint32_t x0 = look_.gap + column * (cellWidth_ + look_.gap) + (cellWidth_ - cw) / 2;
    const uint32_t y0 = look_.gap + row * (cellHeight_ + look_.gap) + (cellHeight_ - ch) / 2;
    for (uint32_t y = 0; y < ch; ++y) {
        const uint32_t sy = std::min(h - 1, uint32_t(uint64_t(y) * h / ch));
        for (uint32_t x = 0; x < cw; ++x) {
            const uint32_t sx = std::min(w - 1, uint32_t(uint64_t(x) * w / cw));
            const uint8_t* s = &picture.rgba[(size_t{sy} * w + sx) * 4];
            uint8_t* d = &sheet_.rgba[(size_t{y0 + y} * sheet_.width + x0 + x) * 4];
            switch (show) {
            case Show::Colour:
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                break;
            case Show::Alpha:
                d[0] = d[1] = d[2] = s[3];
                break;
            case Show::OverChecker: {
                const int check = ((x / look_.checker + y / look_.checker) % 2) != 0 ? look_.light : look_.dark;
                // Adding 127 rounds to nearest: 100 at alpha 128 over 200 gives (12800 + 25400 +
                // 127) / 255 = 150.
                for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * s[3] + check * (255 - s[3]) + 127) / 255);
                break;
            }
            }
            d[3] = 255;
        }
    }
}

}  // namespace varnelhost
