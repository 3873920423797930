// Contact sheets: pictures laid out in a grid of equal cells on a grey
// ground, each scaled to fit its cell (nearest pixel, aspect kept, centred).
#pragma once

#include <cstdint>

#include "hostsim/codecs/image.h"

namespace varnelhost {

class ContactSheet {
public:
    enum class Show {
        Colour,       // the colour channels, alpha ignored
        Alpha,        // the alpha channel as grey
        OverChecker,  // the picture composited over a checkerboard, so alpha shows
    };
    struct Look {
        uint8_t ground = 48;   // the grey between cells
        uint32_t gap = 8;
        uint32_t checker = 8;  // side of a checkerboard square, in cell pixels
        uint8_t light = 200;
        uint8_t dark = 140;
    };

    ContactSheet(uint32_t rows, uint32_t columns, uint32_t cellWidth, uint32_t cellHeight, Look look);

    void Put(uint32_t row, uint32_t column, const hostsim::Image& picture, Show show);
    const hostsim::Image& Picture() const { return sheet_; }

private:
    uint32_t cellWidth_;
    uint32_t cellHeight_;
    Look look_;
    hostsim::Image sheet_;
};

}  // namespace varnelhost
