#include "hostsim/codecs/jpeg_markers.h"

#include <string>

namespace hostsim::codecs {
namespace {

bool IsFrameHeader(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

void CheckHuffmanTables(const uint8_t* p, size_t length) {
    size_t at = 0;
    while (at < length) {
        if (length - at < 17) Refuse("JPEG picture is damaged: a Huffman table is cut short");
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += p[at + i];
        if (codes > 256) Refuse("JPEG picture is damaged: a Huffman table holds more than 256 codes");
        if (codes > length - at - 17) Refuse("JPEG picture is damaged: a Huffman table is cut short");
        at += 17 + codes;
    }
}

}  // namespace

bool SniffJpeg(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

JpegLayout WalkJpeg(Bytes bytes) {
    if (!SniffJpeg(bytes)) Refuse("JPEG picture is damaged: it does not start with a start-of-image marker");
    JpegLayout layout;
    bool framed = false;
    size_t at = 2;
    const size_t n = bytes.size();
    while (at < n) {
        if (bytes[at] != 0xFF) {
            // Bytes between segments: decoders skip them looking for a marker.
            ++at;
            continue;
        }
        while (at < n && bytes[at] == 0xFF) ++at;  // fill bytes
        if (at >= n) break;
        const uint8_t marker = bytes[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9) {
            layout.ended = true;
            break;
        }
        if (n - at < 2) break;
        const size_t length = ReadBe16(&bytes[at]);
        if (length < 2) Refuse("JPEG picture is damaged: a segment has a length below 2");
        if (length > n - at) Refuse("JPEG picture is truncated: a segment runs past the end of the file");
        const uint8_t* body = &bytes[at + 2];
        const size_t bodyLength = length - 2;
        if (marker == 0xC4) CheckHuffmanTables(body, bodyLength);
        if (IsFrameHeader(marker) && !framed) {
            if (bodyLength < 6) Refuse("JPEG picture is damaged: its frame header is cut short");
            layout.height = ReadBe16(body + 1);
            layout.width = ReadBe16(body + 3);
            framed = true;
        }
        at += length;
        if (marker == 0xDA) {
            // Entropy-coded data up to the next marker: 0xFF followed by a
            // byte other than 0 (a stuffed 0xFF) or a restart marker.
            while (at + 1 < n && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 &&
                                   !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))) {
                ++at;
            }
            if (at + 1 >= n) break;
        }
    }
    if (!framed) {
        Refuse(at >= n ? "JPEG picture is truncated: it ends before its frame header"
                       : "JPEG picture is damaged: it has no frame header");
    }
    CheckSize(layout.width, layout.height);
    return layout;
}

ImageInfo JpegInfo(Bytes bytes) {
    const JpegLayout layout = WalkJpeg(bytes);
    ImageInfo info;
    info.width = layout.width;
    info.height = layout.height;
    return info;
}

}  // namespace hostsim::codecs
