/*
 * Steps through a PNG's chunks by their length fields, without inflating any pixel data. Reading
 * the aspect and making the checked copy both validate the signature and header first, then walk
 * from byte 8, where the first chunk starts. Damage in the header or in a critical chunk refuses
 * the file, while a chunk that does not fit merely ends the walk.
 */
#include "hostsim/codecs/png_chunks.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include <zlib.h>

namespace hostsim::codecs {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool Is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The chunk at `at`: its data length, known to lie within the bytes.
struct Chunk {
    uint32_t length = 0;
    const uint8_t* type = nullptr;
    const uint8_t* data = nullptr;
};

bool ChunkAt(Bytes bytes, size_t at, Chunk* chunk) {
    // Twelve bytes are the length, type and CRC around the data. Callers must keep `at` within the
    // bytes, or the unsigned subtraction wraps; stepping by 12 plus an accepted length does so.
    if (bytes.size() - at < 12) return false;
    chunk->length = ReadBe32(&bytes[at]);
    chunk->type = &bytes[at + 4];
    chunk->data = &bytes[at + 8];
    return chunk->length <= 0x7FFFFFFFu && chunk->length <= bytes.size() - at - 12;
}

bool CrcHolds(const Chunk& chunk) {
    // The CRC covers type and data but not the length, and is stored big-endian straight after the
    // data.
    const uLong crc = crc32(crc32(0L, chunk.type, 4), chunk.data, uInt(chunk.length));
    return crc == ReadBe32(chunk.data + chunk.length);
}

}  // namespace

bool SniffPng(Bytes bytes) { return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin()); }

PngHeader ReadPngHeader(Bytes bytes) {
    Chunk ihdr;
    if (!SniffPng(bytes) || !ChunkAt(bytes, 8, &ihdr) || !Is(ihdr.type, "IHDR")) {
        // 33 bytes are the signature (8) plus a whole IHDR chunk (12 + 13).
        Refuse(bytes.size() < 33 ? "PNG picture is truncated: its header is incomplete"
                                 : "PNG picture is damaged: it does not start with a header (IHDR)");
    }
    if (ihdr.length != 13) Refuse("PNG picture is damaged: its header (IHDR) is not 13 bytes");
    PngHeader header;
    header.width = ReadBe32(ihdr.data);
    header.height = ReadBe32(ihdr.data + 4);
    header.depth = ihdr.data[8];
    header.colourType = ihdr.data[9];
    header.interlace = ihdr.data[12];
    CheckSize(header.width, header.height);
    const uint8_t t = header.colourType, d = header.depth;
    const bool valid = (t == 0 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)) ||
                       (t == 3 && (d == 1 || d == 2 || d == 4 || d == 8)) ||
                       ((t == 2 || t == 4 || t == 6) && (d == 8 || d == 16));
    if (!valid) {
        Refuse("PNG picture is damaged: colour type " + std::to_string(t) + " with " + std::to_string(d) +
               " bits is not a PNG format");
    }
    if (ihdr.data[10] != 0 || ihdr.data[11] != 0 || header.interlace > 1) {
        Refuse("PNG picture is damaged: unknown compression, filter or interlace method");
    }
    return header;
}

ImageInfo PngInfo(Bytes bytes) {
    const PngHeader header = ReadPngHeader(bytes);
    ImageInfo info = SizeInfo(header.width, header.height);
    // pHYs gives pixels per unit in x and y: a pixel is 1/x wide and 1/y
    // tall, so its aspect is y/x. It comes before the image data.
    Chunk chunk;
    for (size_t at = 8; ChunkAt(bytes, at, &chunk); at += size_t{12} + chunk.length) {
        if (Is(chunk.type, "IDAT") || Is(chunk.type, "IEND")) break;
        if (Is(chunk.type, "pHYs") && chunk.length == 9) {
            const uint32_t x = ReadBe32(chunk.data);
            const uint32_t y = ReadBe32(chunk.data + 4);
            if (x != 0 && y != 0) {
                const uint32_t g = std::gcd(x, y);
                // For x = 2000 and y = 1000, g is 1000 and the aspect 1/2: pixels half as wide as
                // tall. A zero in either leaves the aspect from SizeInfo.
                info.parNum = y / g;
                info.parDen = x / g;
            }
            break;
        }
    }
    return info;
}

std::vector<uint8_t> CheckedPngChunks(Bytes bytes) {
    // Called for its refusals; it also guarantees the eight signature bytes copied next.
    ReadPngHeader(bytes);
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 8);
    out.reserve(bytes.size() + 12);
    Chunk chunk;
    size_t at = 8;
    bool ended = false;
    while (ChunkAt(bytes, at, &chunk)) {
        const size_t whole = size_t{12} + chunk.length;
        // Bit 5 of the first letter is its case: capital means critical ('I' is 0x49), small means
        // ancillary ('p' is 0x70).
        const bool critical = (chunk.type[0] & 0x20) == 0;
        bool keep = true;
        if (!CrcHolds(chunk)) {
            if (critical) {
                Refuse("PNG picture is damaged: the " + std::string(reinterpret_cast<const char*>(chunk.type), 4) +
                       " chunk fails its CRC");
            }
            keep = false;
        }
        // Tested after the CRC, so an empty IDAT with a wrong CRC still refuses the file.
        if (Is(chunk.type, "IDAT") && chunk.length == 0) keep = false;
        if (keep) out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + whole);
        at += whole;
        // Whatever follows IEND is left out of the copy.
        if (Is(chunk.type, "IEND")) {
            ended = true;
            break;
        }
    }
    // Reached without IEND when the bytes run out or a chunk's length overruns them; that partial
    // chunk is not copied.
    if (!ended) {
        static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        out.insert(out.end(), kEnd, kEnd + 12);
    }
    return out;
}

}  // namespace hostsim::codecs
