// PNG writing, 8-bit RGBA: every row with one fixed filter, zlib at a fast
// level, and for large frames the deflate split into slices compressed on
// several threads. Each slice is raw deflate primed with the 32 KiB before
// it as its dictionary and ended on a byte boundary (Z_SYNC_FLUSH), the
// last one with Z_FINISH; the slices joined after one zlib header, with the
// Adler-32 of the whole combined from the slices', form one valid zlib
// stream. Each slice becomes its own IDAT chunk, its CRC computed by its thread.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

#include "hostsim/codecs/formats.h"

namespace hostsim::codecs {
namespace {

constexpr size_t kDictionary = 32768;
// Slices smaller than this gain less from a thread than it costs.
constexpr size_t kMinSliceBytes = size_t{1} << 20;
constexpr unsigned kMaxThreads = 32;

// Writes into a buffer sized beforehand.
struct Cursor {
    uint8_t* p;
    void Be32(uint32_t v) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
        p += 4;
    }
    void Put(const uint8_t* data, size_t n) {
        if (n != 0) std::memcpy(p, data, n);
        p += n;
    }
    // A chunk whose type and data are already in one buffer (type first).
    void Chunk(const uint8_t* typeAndData, size_t length, uLong crc) {
        Be32(uint32_t(length));
        Put(typeAndData, length + 4);
        Be32(uint32_t(crc));
    }
};

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row, filter byte first; prior is the row above (null for the first row).
void FilterRow(int filter, const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    // Without a row above, Up is None and Paeth is Sub; Average halves the left only.
    if (prior == nullptr && (filter == 2 || filter == 4)) filter = filter == 2 ? 0 : 1;
    out[0] = uint8_t(filter);
    uint8_t* o = out + 1;
    switch (filter) {
        case 1:
            std::memcpy(o, row, std::min<size_t>(4, n));
            for (size_t i = 4; i < n; ++i) o[i] = uint8_t(row[i] - row[i - 4]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) o[i] = uint8_t(row[i] - prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                const int left = i >= 4 ? row[i - 4] : 0;
                const int up = prior != nullptr ? prior[i] : 0;
                o[i] = uint8_t(row[i] - ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < 4 && i < n; ++i) o[i] = uint8_t(row[i] - prior[i]);
            for (size_t i = 4; i < n; ++i) o[i] = uint8_t(row[i] - Paeth(row[i - 4], prior[i], prior[i - 4]));
            break;
        default:
            std::memcpy(o, row, n);
            break;
    }
}

struct Slice {
    uint32_t firstRow = 0, rows = 0;
    std::vector<uint8_t> filtered;  // the slice's rows, filtered
    std::vector<uint8_t> chunk;     // "IDAT" and the compressed bytes (CRC added later for the last)
    uLong adler = 1;
    uLong crc = 0;
    int status = Z_OK;
};

// Filters and compresses one slice into its IDAT chunk body (type first).
void Compress(const Image& picture, int level, int filter, bool first, bool last, Slice* slice) {
    const size_t rowBytes = size_t{picture.width} * 4;
    const size_t stride = rowBytes + 1;
    slice->filtered.resize(stride * slice->rows);
    for (uint32_t r = 0; r < slice->rows; ++r) {
        const uint32_t y = slice->firstRow + r;
        const uint8_t* row = &picture.rgba[size_t{y} * rowBytes];
        FilterRow(filter, row, y == 0 ? nullptr : row - rowBytes, rowBytes, &slice->filtered[size_t{r} * stride]);
    }
    z_stream z{};
    slice->status = deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    if (slice->status != Z_OK) return;
    if (!first) {
        // The 32 KiB of filtered rows before this slice: the decoder has
        // them in its window, so matches may reach back into them.
        const uint32_t back = uint32_t(std::min<size_t>(kDictionary / stride + 1, slice->firstRow));
        std::vector<uint8_t> before(stride * back);
        for (uint32_t r = 0; r < back; ++r) {
            const uint32_t y = slice->firstRow - back + r;
            const uint8_t* row = &picture.rgba[size_t{y} * rowBytes];
            FilterRow(filter, row, y == 0 ? nullptr : row - rowBytes, rowBytes, &before[size_t{r} * stride]);
        }
        const size_t use = std::min(kDictionary, before.size());
        deflateSetDictionary(&z, before.data() + before.size() - use, uInt(use));
    }
    slice->adler = adler32(1L, slice->filtered.data(), uInt(slice->filtered.size()));
    const uLong bound = deflateBound(&z, uLong(slice->filtered.size())) + 16;
    const size_t head = first ? 6 : 4;  // "IDAT" and, in the first, the zlib header
    slice->chunk.resize(head + bound);
    std::memcpy(slice->chunk.data(), "IDAT", 4);
    if (first) {
        // CMF 0x78 (deflate, 32 KiB window), FLG with the fastest-level bits and a valid check.
        slice->chunk[4] = 0x78;
        slice->chunk[5] = 0x01;
    }
    z.next_in = slice->filtered.data();
    z.avail_in = uInt(slice->filtered.size());
    size_t used = head;
    for (;;) {
        z.next_out = slice->chunk.data() + used;
        z.avail_out = uInt(slice->chunk.size() - used);
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        used = slice->chunk.size() - z.avail_out;
        // Done when the stream has ended, or the flush is complete: input
        // used up and room left over (zlib had nothing more to write).
        if (last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            slice->status = result;
            break;
        }
        slice->chunk.resize(slice->chunk.size() + slice->chunk.size() / 2 + 64);
    }
    slice->chunk.resize(used);
    deflateEnd(&z);
    std::vector<uint8_t>().swap(slice->filtered);
    slice->crc = crc32(0L, slice->chunk.data(), uInt(slice->chunk.size()));
}

}  // namespace

std::vector<uint8_t> WritePng(const Image& picture, const PngWriteOptions& options) {
    if (picture.width == 0 || picture.height == 0 || picture.width > kMaxImageSide || picture.height > kMaxImageSide ||
        picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        throw Error(ErrorKind::Output, "cannot write a PNG picture of " + std::to_string(picture.width) + " x " +
                                           std::to_string(picture.height));
    }
    const int level = std::clamp(options.level, 0, 9);
    const int filter = std::clamp(options.filter, 0, 4);
    const size_t stride = size_t{picture.width} * 4 + 1;
    const size_t total = stride * picture.height;
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min({threads, kMaxThreads, unsigned(std::max<size_t>(1, total / kMinSliceBytes))});
    const uint32_t count = std::min<uint32_t>(threads, picture.height);

    std::vector<Slice> slices(count);
    for (uint32_t i = 0; i < count; ++i) {
        slices[i].firstRow = uint32_t(uint64_t{picture.height} * i / count);
        slices[i].rows = uint32_t(uint64_t{picture.height} * (i + 1) / count) - slices[i].firstRow;
    }
    if (count == 1) {
        Compress(picture, level, filter, true, true, &slices[0]);
    } else {
        std::vector<std::thread> workers;
        workers.reserve(count - 1);
        uint32_t started = 1;
        try {
            for (; started < count; ++started) {
                workers.emplace_back(&Compress, std::cref(picture), level, filter, false, started + 1 == count,
                                     &slices[started]);
            }
        } catch (const std::system_error&) {
            // No more threads to be had: this one does the rest.
        }
        Compress(picture, level, filter, true, false, &slices[0]);
        for (uint32_t i = started; i < count; ++i) Compress(picture, level, filter, false, i + 1 == count, &slices[i]);
        for (std::thread& worker : workers) worker.join();
    }
    uLong adler = slices[0].adler;
    for (uint32_t i = 0; i < count; ++i) {
        if (slices[i].status != Z_OK) throw Error(ErrorKind::Output, "cannot encode PNG: zlib failed");
        if (i > 0) adler = adler32_combine(adler, slices[i].adler, z_off_t(size_t{slices[i].rows} * stride));
    }

    // The last slice's chunk ends with the Adler-32 of all the rows.
    Slice& tail = slices[count - 1];
    const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    tail.chunk.insert(tail.chunk.end(), trailer, trailer + 4);
    tail.crc = crc32(tail.crc, trailer, 4);

    const uint32_t w = picture.width, h = picture.height;
    // "IHDR", then 8 bits, RGBA, deflate, adaptive filtering, no interlace.
    const uint8_t ihdr[17] = {'I', 'H', 'D', 'R', uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                              uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0};
    static const uint8_t kEnd[4] = {'I', 'E', 'N', 'D'};
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    size_t size = 8 + 25 + 12;
    for (const Slice& slice : slices) size += slice.chunk.size() + 8;
    std::vector<uint8_t> out(size);
    Cursor cursor{out.data()};
    cursor.Put(kSignature, 8);
    cursor.Chunk(ihdr, 13, crc32(0L, ihdr, 17));
    for (const Slice& slice : slices) cursor.Chunk(slice.chunk.data(), slice.chunk.size() - 4, slice.crc);
    cursor.Chunk(kEnd, 0, crc32(0L, kEnd, 4));
    return out;
}

}  // namespace hostsim::codecs
