#include "hostsim/codecs/jpeg_markers.h"

#include <algorithm>
#include <string>

namespace hostsim::codecs {
namespace {

bool IsFrameHeader(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Which Huffman tables have been defined so far: DC 0-3, then AC 0-3.
using Defined = bool[8];

void CheckHuffmanTables(const uint8_t* p, size_t length, Defined defined) {
    size_t at = 0;
    while (at < length) {
        if (length - at < 17) Refuse("JPEG picture is damaged: a Huffman table is cut short");
        const uint8_t kind = p[at] >> 4, slot = p[at] & 15;
        if (kind > 1 || slot > 3) Refuse("JPEG picture is damaged: a Huffman table has a bad class or number");
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += p[at + i];
        if (codes > 256) Refuse("JPEG picture is damaged: a Huffman table holds more than 256 codes");
        if (codes > length - at - 17) Refuse("JPEG picture is damaged: a Huffman table is cut short");
        defined[kind * 4 + slot] = true;
        at += 17 + codes;
    }
}

// A scan decodes with the tables its components name: sequential scans
// with both, progressive DC scans (first pass) with the DC table, and
// progressive AC scans with the AC table. A decoder that does not check
// would read a table that was never written.
void CheckScanTables(const uint8_t* p, size_t length, bool progressive, const Defined defined) {
    if (length < 1) Refuse("JPEG picture is damaged: its scan header is cut short");
    const size_t components = p[0];
    if (length < 1 + components * 2 + 3) Refuse("JPEG picture is damaged: its scan header is cut short");
    const uint8_t start = p[1 + components * 2];
    const uint8_t approximation = p[3 + components * 2];
    const bool dc = !progressive || (start == 0 && (approximation >> 4) == 0);
    const bool ac = !progressive || start != 0;
    for (size_t c = 0; c < components; ++c) {
        const uint8_t tables = p[2 + c * 2];
        const uint8_t dcTable = tables >> 4, acTable = tables & 15;
        if ((dc && (dcTable > 3 || !defined[dcTable])) || (ac && (acTable > 3 || !defined[4 + acTable]))) {
            Refuse("JPEG picture is damaged: a scan uses a Huffman table the file does not define");
        }
    }
}

}  // namespace

bool SniffJpeg(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

JpegLayout WalkJpeg(Bytes bytes) {
    if (!SniffJpeg(bytes)) Refuse("JPEG picture is damaged: it does not start with a start-of-image marker");
    JpegLayout layout;
    bool framed = false;
    bool progressive = false;
    bool huffman = true;  // arithmetic-coded frames have no Huffman tables
    Defined defined = {};
    uint64_t firstComponentBlocks = 0;
    uint64_t codedBytes = 0;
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
        if (marker == 0xC4) CheckHuffmanTables(body, bodyLength, defined);
        if (marker == 0xDA) {
            if (!framed) Refuse("JPEG picture is damaged: a scan comes before its frame header");
            if (huffman) CheckScanTables(body, bodyLength, progressive, defined);
        }
        if (IsFrameHeader(marker) && !framed) {
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            huffman = marker < 0xC9;
            if (bodyLength < 6) Refuse("JPEG picture is damaged: its frame header is cut short");
            layout.height = ReadBe16(body + 1);
            layout.width = ReadBe16(body + 3);
            framed = true;
            // The 8 x 8 blocks of the first component, at its sampling.
            const size_t components = body[5];
            if (components == 0 || bodyLength < 6 + components * 3) {
                Refuse("JPEG picture is damaged: its frame header is cut short");
            }
            uint64_t hMax = 1, vMax = 1;
            for (size_t c = 0; c < components; ++c) {
                hMax = std::max<uint64_t>(hMax, body[7 + c * 3] >> 4);
                vMax = std::max<uint64_t>(vMax, body[7 + c * 3] & 15);
            }
            const uint64_t h0 = std::max(1, body[7] >> 4), v0 = std::max(1, body[7] & 15);
            const uint64_t w0 = (uint64_t{layout.width} * h0 + hMax - 1) / hMax;
            const uint64_t r0 = (uint64_t{layout.height} * v0 + vMax - 1) / vMax;
            firstComponentBlocks = ((w0 + 7) / 8) * ((r0 + 7) / 8);
        }
        at += length;
        if (marker == 0xDA) {
            // Entropy-coded data up to the next marker: 0xFF followed by a
            // byte other than 0 (a stuffed 0xFF) or a restart marker.
            const size_t begin = at;
            while (at + 1 < n && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 &&
                                   !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))) {
                ++at;
            }
            codedBytes += at - begin;
            if (at + 1 >= n) break;
        }
    }
    if (!framed) {
        Refuse(at >= n ? "JPEG picture is truncated: it ends before its frame header"
                       : "JPEG picture is damaged: it has no frame header");
    }
    CheckSize(layout.width, layout.height);
    // Huffman coding spends at least one bit on every block's DC value: a
    // file with less coded data than that claims a size it does not hold
    // (and would take decoders long to fill with nothing).
    if (huffman && layout.ended && codedBytes * 8 < firstComponentBlocks) {
        Refuse("JPEG picture is truncated: its coded data is too short for " + std::to_string(layout.width) + " x " +
               std::to_string(layout.height));
    }
    return layout;
}

ImageInfo JpegInfo(Bytes bytes) {
    const JpegLayout layout = WalkJpeg(bytes);
    return SizeInfo(layout.width, layout.height);
}

}  // namespace hostsim::codecs
