// PNG writing, 8-bit RGBA from rows in either pixel order: each row filtered
// with Sub or Up, whichever leaves the smaller differences (or one fixed
// filter), zlib at a fast level, and for large frames the deflate split into
// slices compressed on several threads. Each slice is raw deflate primed with
// the 32 KiB before it as its dictionary and ended on a byte boundary
// (Z_SYNC_FLUSH), the last one with Z_FINISH; the slices joined after one
// zlib header, with the Adler-32 of the whole combined from the slices', form
// one valid zlib stream. Each slice becomes its own IDAT chunk, its CRC
// computed by its thread. Rows are filtered a block at a time into a small
// buffer that deflate takes as it goes, so no frame-sized buffer is filled.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>
#if defined(VARNEL_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "hostsim/codecs/formats.h"
#include "hostsim/codecs/pixel_order.h"

namespace hostsim::codecs {
namespace {

constexpr size_t kDictionary = 32768;
// Slices smaller than this gain less from a thread than it costs.
constexpr size_t kMinSliceBytes = size_t{1} << 20;
constexpr unsigned kMaxThreads = 32;
// Filtered rows handed to deflate at a time: small enough to stay in cache.
constexpr size_t kBlockBytes = size_t{128} << 10;

// The checksums, through libdeflate's vectorised ones where the build has it.
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t n) {
#if defined(VARNEL_LIBDEFLATE)
    return libdeflate_adler32(adler, data, n);
#else
    return uint32_t(adler32_z(adler, data, n));
#endif
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n) {
#if defined(VARNEL_LIBDEFLATE)
    return libdeflate_crc32(crc, data, n);
#else
    return uint32_t(crc32_z(crc, data, n));
#endif
}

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
    void Chunk(const uint8_t* typeAndData, size_t length, uint32_t crc) {
        Be32(uint32_t(length));
        Put(typeAndData, length + 4);
        Be32(crc);
    }
};

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row with one filter into o (n bytes, no filter byte); prior is the
// row above, all zeros for the first row.
void FilterRow(int filter, const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* o) {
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
                o[i] = uint8_t(row[i] - ((left + prior[i]) >> 1));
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

// How far a filtered row is from all zeros: the sum of its bytes taken as
// signed differences, the usual guide to which filter deflates best.
uint32_t Spread(const uint8_t* o, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = int8_t(o[i]);
        sum += uint32_t(v < 0 ? -v : v);
    }
    return sum;
}

// Filters the rows of a picture, in RGBA whatever the picture's order: a
// BGRA row is swapped into a buffer of its own as it is reached.
class RowFilter {
public:
    RowFilter(const Image& picture, int filter)
        : picture_(picture),
          filter_(filter),
          rowBytes_(size_t{picture.width} * 4),
          zeros_(rowBytes_, 0),
          scratch_(filter == kPngFilterChoice ? rowBytes_ : 0) {
        if (picture.order != PixelOrder::Rgba) {
            swapped_[0].resize(rowBytes_);
            swapped_[1].resize(rowBytes_);
        }
    }

    // Row y filtered into out: its filter byte, then its bytes.
    void Filter(uint32_t y, uint8_t* out) {
        const uint8_t* row = Row(y);
        const uint8_t* prior = y == 0 ? zeros_.data() : Row(y - 1);
        int filter = filter_;
        if (filter == kPngFilterChoice) {
            FilterRow(2, row, prior, rowBytes_, out + 1);
            FilterRow(1, row, prior, rowBytes_, scratch_.data());
            filter = 2;
            if (Spread(scratch_.data(), rowBytes_) < Spread(out + 1, rowBytes_)) {
                std::memcpy(out + 1, scratch_.data(), rowBytes_);
                filter = 1;
            }
        } else {
            FilterRow(filter, row, prior, rowBytes_, out + 1);
        }
        out[0] = uint8_t(filter);
    }

private:
    // Row y in RGBA: the picture's own row, or a swapped copy. Rows of even
    // and odd y have a buffer each, so a row and the one above it are both
    // held, and rows filtered in turn are each swapped once.
    const uint8_t* Row(uint32_t y) {
        const uint8_t* own = &picture_.rgba[size_t{y} * rowBytes_];
        if (swapped_[0].empty()) return own;
        const uint32_t slot = y & 1;
        uint8_t* to = swapped_[slot].data();
        if (held_[slot] != y) {
            CopySwappingRedBlue(own, 0, to, 0, picture_.width, 1);
            held_[slot] = y;
        }
        return to;
    }

    const Image& picture_;
    const int filter_;
    const size_t rowBytes_;
    std::vector<uint8_t> zeros_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> swapped_[2];
    uint32_t held_[2] = {UINT32_MAX, UINT32_MAX};
};

struct Slice {
    uint32_t firstRow = 0, rows = 0;
    std::vector<uint8_t> chunk;  // "IDAT" and the compressed bytes (the last slice's trailer added later)
    uint32_t adler = 1;
    uint32_t crc = 0;
    int status = Z_OK;
};

// Output room for deflate, grown as it fills.
void Grow(z_stream* z, std::vector<uint8_t>* out) {
    const size_t used = out->size() - z->avail_out;
    out->resize(out->size() + out->size() / 2 + 4096);
    z->next_out = out->data() + used;
    z->avail_out = uInt(out->size() - used);
}

// Runs deflate over everything in z->next_in with flush; false on a zlib failure.
bool Pump(z_stream* z, std::vector<uint8_t>* out, int flush) {
    for (;;) {
        if (z->avail_out == 0) Grow(z, out);
        const int result = deflate(z, flush);
        if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) return false;
        if (flush == Z_FINISH ? result == Z_STREAM_END : (z->avail_in == 0 && z->avail_out != 0)) return true;
    }
}

// Filters and compresses one slice into its IDAT chunk body (type first).
void Compress(const Image& picture, int level, int filter, Slice* slice) {
    const bool first = slice->firstRow == 0, last = slice->firstRow + slice->rows == picture.height;
    const size_t stride = size_t{picture.width} * 4 + 1;
    RowFilter rows(picture, filter);
    z_stream z{};
    // memLevel 8: a hash table that stays in cache, measured a fifth faster
    // than 9 on video frames for the same size.
    slice->status = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (slice->status != Z_OK) return;
    const uint32_t blockRows = uint32_t(std::clamp<size_t>(kBlockBytes / stride, 1, slice->rows));
    std::vector<uint8_t> block(stride * std::max<uint32_t>(blockRows, kDictionary / stride + 1));
    if (!first) {
        // The 32 KiB of filtered rows before this slice: the decoder has
        // them in its window, so matches may reach back into them.
        const uint32_t back = uint32_t(std::min<size_t>(kDictionary / stride + 1, slice->firstRow));
        for (uint32_t r = 0; r < back; ++r) rows.Filter(slice->firstRow - back + r, &block[size_t{r} * stride]);
        const size_t have = size_t{back} * stride;
        const size_t use = std::min(kDictionary, have);
        deflateSetDictionary(&z, block.data() + have - use, uInt(use));
    }
    const size_t head = first ? 6 : 4;  // "IDAT" and, in the first, the zlib header
    // Room for a well-compressed slice; grown when the rows need more.
    slice->chunk.resize(head + stride * slice->rows / 16 + 4096);
    std::memcpy(slice->chunk.data(), "IDAT", 4);
    if (first) {
        // CMF 0x78 (deflate, 32 KiB window), FLG with the fastest-level bits and a valid check.
        slice->chunk[4] = 0x78;
        slice->chunk[5] = 0x01;
    }
    z.next_out = slice->chunk.data() + head;
    z.avail_out = uInt(slice->chunk.size() - head);
    uint32_t adler = 1;
    for (uint32_t done = 0; done < slice->rows;) {
        const uint32_t count = std::min(blockRows, slice->rows - done);
        for (uint32_t r = 0; r < count; ++r) rows.Filter(slice->firstRow + done + r, &block[size_t{r} * stride]);
        done += count;
        const size_t bytes = size_t{count} * stride;
        adler = Adler32(adler, block.data(), bytes);
        z.next_in = block.data();
        z.avail_in = uInt(bytes);
        const int flush = done < slice->rows ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        if (!Pump(&z, &slice->chunk, flush)) {
            slice->status = Z_STREAM_ERROR;
            break;
        }
    }
    slice->chunk.resize(slice->chunk.size() - z.avail_out);
    deflateEnd(&z);
    slice->adler = adler;
    slice->crc = Crc32(0, slice->chunk.data(), slice->chunk.size());
}

}  // namespace

std::vector<uint8_t> WritePng(const Image& picture, const PngWriteOptions& options) {
    CheckWritable(picture, "PNG");
    const int level = std::clamp(options.level, 0, 9);
    const int filter = std::clamp(options.filter, 0, kPngFilterChoice);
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
        Compress(picture, level, filter, &slices[0]);
    } else {
        std::vector<std::thread> workers;
        workers.reserve(count - 1);
        uint32_t started = 1;
        try {
            for (; started < count; ++started) {
                workers.emplace_back(&Compress, std::cref(picture), level, filter, &slices[started]);
            }
        } catch (const std::system_error&) {
            // No more threads to be had: this one does the rest.
        }
        Compress(picture, level, filter, &slices[0]);
        for (uint32_t i = started; i < count; ++i) Compress(picture, level, filter, &slices[i]);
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
    tail.crc = Crc32(tail.crc, trailer, 4);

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
    cursor.Chunk(ihdr, 13, Crc32(0, ihdr, 17));
    for (const Slice& slice : slices) cursor.Chunk(slice.chunk.data(), slice.chunk.size() - 4, slice.crc);
    cursor.Chunk(kEnd, 0, Crc32(0, kEnd, 4));
    return out;
}

}  // namespace hostsim::codecs
