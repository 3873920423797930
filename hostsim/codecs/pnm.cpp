// Binary PGM (P5) and PPM (P6), 8 and 16 bits. Read by the host itself:
// the format is a short text header and raw samples, and stb's reader
// returns 8-bit data where 16 bits are asked for and overflows on long
// numbers in the header.
#include <algorithm>
#include <string>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {
namespace {

struct PnmHeader {
    uint32_t width = 0, height = 0, maxValue = 0;
    int channels = 0;
    size_t dataAt = 0;
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

PnmHeader ReadHeader(Bytes bytes) {
    if (!SniffPnm(bytes)) Refuse("PNM picture is damaged: no P5 or P6 signature");
    PnmHeader header;
    header.channels = bytes[1] == '6' ? 3 : 1;
    size_t at = 2;
    auto skip = [&] {
        // Blanks and comments (from '#' to the end of the line) between the numbers.
        while (at < bytes.size()) {
            if (IsSpace(bytes[at])) {
                ++at;
            } else if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            } else {
                break;
            }
        }
    };
    auto number = [&](const char* what) {
        skip();
        if (at >= bytes.size()) Refuse(std::string("PNM picture is truncated: it ends before its ") + what);
        if (bytes[at] < '0' || bytes[at] > '9') Refuse(std::string("PNM picture is damaged: no number for its ") + what);
        uint64_t value = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            value = std::min<uint64_t>(value * 10 + (bytes[at] - '0'), uint64_t{1} << 40);
            ++at;
        }
        return value;
    };
    const uint64_t width = number("width");
    const uint64_t height = number("height");
    const uint64_t maxValue = number("largest value");
    CheckSize(width, height);
    if (maxValue == 0 || maxValue > 65535) {
        Refuse("PNM picture is damaged: largest value " + std::to_string(maxValue) + " is not 1 to 65535");
    }
    // One blank ends the header; the samples follow it.
    if (at >= bytes.size() || !IsSpace(bytes[at])) Refuse("PNM picture is damaged: no blank after its header");
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.maxValue = uint32_t(maxValue);
    header.dataAt = at + 1;
    return header;
}

}  // namespace

bool SniffPnm(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6'); }

ImageInfo PnmInfo(Bytes bytes) {
    const PnmHeader header = ReadHeader(bytes);
    return SizeInfo(header.width, header.height);
}

Image ReadPnm(Bytes bytes) {
    const PnmHeader header = ReadHeader(bytes);
    const bool sixteen = header.maxValue > 255;
    const size_t samples = size_t{header.width} * header.height * size_t(header.channels);
    const size_t need = samples * (sixteen ? 2 : 1);
    if (bytes.size() - header.dataAt < need) Refuse("PNM picture is truncated: its samples end early");
    Image picture = Blank(header.width, header.height);
    const uint8_t* in = &bytes[header.dataAt];
    const size_t pixels = size_t{header.width} * header.height;
    const uint32_t top = header.maxValue, half = top / 2;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* out = &picture.rgba[i * 4];
        for (int c = 0; c < header.channels; ++c) {
            if (sixteen) {
                // Scaled from 0..maxValue to 0..255, rounded; samples above
                // the largest value count as it.
                const uint32_t v = std::min<uint32_t>(ReadBe16(in), top);
                out[c] = uint8_t((v * 255u + half) / top);
                in += 2;
            } else {
                // Eight-bit samples are taken as they stand, as the host always has.
                out[c] = *in++;
            }
        }
        if (header.channels == 1) out[1] = out[2] = out[0];
        out[3] = 255;
    }
    picture.narrowed = sixteen;
    return picture;
}

}  // namespace hostsim::codecs
