// Photoshop PSD: the merged picture the file carries after its layers, RGB,
// 8 or 16 bits, raw or PackBits. Read by the host itself: stb's reader
// converts out-of-range floats when it removes Photoshop's white matte
// (undefined behaviour on ordinary files) and reads 16-bit PackBits data
// as 8-bit.
#include <algorithm>
#include <cstring>
#include <string>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {
namespace {

struct PsdLayout {
    uint32_t width = 0, height = 0;
    uint16_t channels = 0, depth = 0, compression = 0;
    size_t dataAt = 0;
};

PsdLayout ReadLayout(Bytes bytes) {
    if (!SniffPsd(bytes)) Refuse("PSD picture is damaged: no PSD signature");
    if (bytes.size() < 26) Refuse("PSD picture is truncated: its header is incomplete");
    if (ReadBe16(&bytes[4]) != 1) Refuse("PSD picture is damaged: unknown version " + std::to_string(ReadBe16(&bytes[4])));
    PsdLayout layout;
    layout.channels = ReadBe16(&bytes[12]);
    if (layout.channels == 0) Refuse("PSD picture is damaged: it has no channels");
    if (layout.channels > 16) Refuse("PSD picture is damaged: " + std::to_string(layout.channels) + " channels");
    layout.height = ReadBe32(&bytes[14]);
    layout.width = ReadBe32(&bytes[18]);
    CheckSize(layout.width, layout.height);
    layout.depth = ReadBe16(&bytes[22]);
    if (layout.depth != 8 && layout.depth != 16) {
        Refuse("PSD picture is refused: " + std::to_string(layout.depth) + " bits a channel (8 or 16 are read)");
    }
    if (ReadBe16(&bytes[24]) != 3) Refuse("PSD picture is refused: only RGB pictures are read");
    size_t at = 26;
    for (int section = 0; section < 3; ++section) {  // colour mode data, resources, layers and masks
        if (bytes.size() - at < 4) Refuse("PSD picture is truncated: it ends before its pixels");
        const uint32_t length = ReadBe32(&bytes[at]);
        if (length > bytes.size() - at - 4) Refuse("PSD picture is truncated: it ends before its pixels");
        at += size_t{4} + length;
    }
    if (bytes.size() - at < 2) Refuse("PSD picture is truncated: it ends before its pixels");
    layout.compression = ReadBe16(&bytes[at]);
    if (layout.compression > 1) Refuse("PSD picture is refused: unknown compression " + std::to_string(layout.compression));
    layout.dataAt = at + 2;
    return layout;
}

// PackBits: n < 128 copies n + 1 bytes, n > 128 repeats one byte 257 - n
// times, 128 does nothing. Fills out exactly or refuses.
size_t Unpack(Bytes bytes, size_t at, uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (at >= bytes.size()) Refuse("PSD picture is truncated: its pixels end early");
        const uint8_t n = bytes[at++];
        if (n == 128) continue;
        if (n < 128) {
            const size_t len = size_t{n} + 1;
            if (len > count - done) Refuse("PSD picture is damaged: a run passes the end of its channel");
            if (len > bytes.size() - at) Refuse("PSD picture is truncated: its pixels end early");
            std::memcpy(out + done, &bytes[at], len);
            at += len;
            done += len;
        } else {
            const size_t len = 257 - size_t{n};
            if (len > count - done) Refuse("PSD picture is damaged: a run passes the end of its channel");
            if (at >= bytes.size()) Refuse("PSD picture is truncated: its pixels end early");
            std::memset(out + done, bytes[at++], len);
            done += len;
        }
    }
    return at;
}

}  // namespace

bool SniffPsd(Bytes bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0; }

ImageInfo PsdInfo(Bytes bytes) {
    const PsdLayout layout = ReadLayout(bytes);
    return SizeInfo(layout.width, layout.height);
}

Image ReadPsd(Bytes bytes) {
    const PsdLayout layout = ReadLayout(bytes);
    const size_t pixels = size_t{layout.width} * layout.height;
    const size_t sampleBytes = layout.depth / 8;
    const size_t planeBytes = pixels * sampleBytes;
    const int used = std::min<int>(layout.channels, 4);
    // Red, green, blue and alpha planes, big-endian samples; a missing colour
    // plane is 0 and a missing alpha plane opaque.
    std::vector<uint8_t> planes(planeBytes * 4, 0);
    if (layout.compression == 0) {
        if ((bytes.size() - layout.dataAt) / planeBytes < size_t(used)) {
            Refuse("PSD picture is truncated: its pixels end early");
        }
        std::memcpy(planes.data(), &bytes[layout.dataAt], planeBytes * size_t(used));
    } else {
        // Each row's packed length (2 bytes) for every channel, then the channels.
        const size_t counts = size_t{layout.height} * layout.channels * 2;
        if (bytes.size() - layout.dataAt < counts) Refuse("PSD picture is truncated: its pixels end early");
        size_t at = layout.dataAt + counts;
        for (int c = 0; c < used; ++c) at = Unpack(bytes, at, &planes[planeBytes * size_t(c)], planeBytes);
    }
    Image picture = Blank(layout.width, layout.height);
    const bool wide = layout.depth == 16;
    const float top = wide ? 65535.0f : 255.0f;
    for (size_t i = 0; i < pixels; ++i) {
        float v[4];
        for (int c = 0; c < 4; ++c) {
            const uint8_t* p = &planes[planeBytes * size_t(c) + i * sampleBytes];
            v[c] = c >= used ? (c == 3 ? top : 0.0f) : float(wide ? ReadBe16(p) : *p);
        }
        // Photoshop composes the merged picture over white; with alpha
        // between 0 and full the colour is taken back off that white, and
        // kept within range where rounding in the file overshoots.
        if (layout.channels >= 4 && v[3] != 0.0f && v[3] != top) {
            const float a = v[3] / top;
            const float ra = 1.0f / a;
            const float offset = top * (1.0f - ra);
            for (int c = 0; c < 3; ++c) {
                const float x = v[c] * ra + offset;
                v[c] = x <= 0.0f ? 0.0f : x >= top ? top : float(uint32_t(x));
            }
        }
        uint8_t* out = &picture.rgba[i * 4];
        for (int c = 0; c < 4; ++c) out[c] = wide ? Narrow16(uint32_t(v[c])) : uint8_t(v[c]);
    }
    picture.narrowed = wide;
    return picture;
}

}  // namespace hostsim::codecs
