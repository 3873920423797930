// PNG through libpng: every colour type and depth to 8-bit RGBA or BGRA,
// sixteen-bit samples read whole and narrowed here with rounding. The
// zlib stream's Adler-32 is not computed: every IDAT chunk's CRC-32, which
// libpng checks, covers the same bytes, so damaged data is still refused.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "hostsim/codecs/formats.h"
#include "hostsim/codecs/png_chunks.h"

namespace hostsim::codecs {
namespace {

// libpng reports errors by longjmp: everything that lives across the jump
// is plain data owned by the caller of Decode.
struct Reading {
    const uint8_t* data;
    size_t size;
    size_t at;
    char error[200];
};

void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* r = static_cast<Reading*>(png_get_io_ptr(png));
    if (length > r->size - r->at) {
        std::snprintf(r->error, sizeof r->error, "PNG picture is truncated: its data ends early");
        png_longjmp(png, 1);
    }
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
}

void OnError(png_structp png, png_const_charp message) {
    auto* r = static_cast<Reading*>(png_get_error_ptr(png));
    std::snprintf(r->error, sizeof r->error, "PNG picture is damaged: %s", message != nullptr ? message : "unknown");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Decodes into rows (8 bytes a pixel when sixteen, else 4); returns false
// with r->error set. Nothing with a destructor may live in this frame.
bool Decode(Reading* r, const PngHeader& header, bool bgr, uint8_t* pixels, size_t rowBytes, png_bytep* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, &OnError, &OnWarning);
    if (png == nullptr) {
        std::snprintf(r->error, sizeof r->error, "PNG reader cannot start: out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (r->error[0] == '\0') std::snprintf(r->error, sizeof r->error, "PNG picture is damaged");
        return false;
    }
    png_set_read_fn(png, r, &ReadBytes);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // Ancillary chunks the host never uses (text, profiles) cost no memory.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static const png_byte kUnused[] = {'i', 'C', 'C', 'P', 0, 'i', 'T', 'X', 't', 0, 't', 'E', 'X', 't', 0,
                                       'z', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, int(sizeof kUnused / 5));
    png_read_info(png, info);
    if (png_get_image_width(png, info) != header.width || png_get_image_height(png, info) != header.height) {
        png_longjmp(png, 1);
    }
    const int type = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, header.depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (bgr) png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes) {
        std::snprintf(r->error, sizeof r->error, "PNG reader gave rows of an unexpected size");
        png_longjmp(png, 1);
    }
    for (uint32_t y = 0; y < header.height; ++y) rows[y] = pixels + size_t{y} * rowBytes;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Image ReadPngWithLibpng(Bytes bytes, PixelOrder order) {
    const PngHeader header = ReadPngHeader(bytes);
    const ImageInfo info = PngInfo(bytes);
    const bool sixteen = header.depth == 16;
    const size_t rowBytes = size_t{header.width} * (sixteen ? 8 : 4);
    Image picture = Blank(header.width, header.height);
    std::vector<uint8_t> wide(sixteen ? rowBytes * header.height : 0);
    std::vector<png_bytep> rows(header.height);
    Reading reading{bytes.data(), bytes.size(), 0, {}};
    if (!Decode(&reading, header, order == PixelOrder::Bgra, sixteen ? wide.data() : picture.rgba.data(), rowBytes,
                rows.data())) {
        Refuse(reading.error);
    }
    if (sixteen) {
        for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = Narrow16(ReadBe16(&wide[i * 2]));
        picture.narrowed = true;
    }
    picture.parNum = info.parNum;
    picture.parDen = info.parDen;
    picture.order = order;
    return picture;
}

}  // namespace hostsim::codecs
