// JPEG through libjpeg-turbo: accurate integer IDCT and smooth chroma
// upsampling, CMYK (Adobe's inverted form) composed to RGB; RGBA or BGRA
// pixels straight from the library.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "hostsim/codecs/formats.h"
#include "hostsim/codecs/jpeg_markers.h"

namespace hostsim::codecs {
namespace {

// Progressive files may hold any number of scans; beyond this many the file
// is refused rather than decoded for minutes.
constexpr int kMaxScans = 500;

struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char error[JMSG_LENGTH_MAX + 64];
    bool truncated;
};

void OnError(j_common_ptr cinfo) {
    auto* failure = reinterpret_cast<Failure*>(cinfo->err);
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    std::snprintf(failure->error, sizeof failure->error, "JPEG picture is damaged: %s", text);
    std::longjmp(failure->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Warnings (level -1) are corrupt data libjpeg works around; the one
    // that matters is data ending early, which the host refuses.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        reinterpret_cast<Failure*>(cinfo->err)->truncated = true;
    }
}

void OnProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans) {
            auto* failure = reinterpret_cast<Failure*>(cinfo->err);
            std::snprintf(failure->error, sizeof failure->error,
                          "JPEG picture is refused: it has more than %d scans", kMaxScans);
            std::longjmp(failure->jump, 1);
        }
    }
}

// stb_image's CMYK composition, kept so pictures look as they did: each
// colour times black, rounded.
uint8_t Blinn(uint8_t x, uint8_t y) {
    const unsigned t = unsigned(x) * y + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// Decodes into out (4 bytes a pixel); false with failure->error. Nothing
// with a destructor lives in this frame: libjpeg leaves it by longjmp.
bool Decode(Bytes bytes, bool bgr, Failure* failure, jpeg_decompress_struct* cinfo, uint8_t* out, uint8_t* row,
            uint32_t width, uint32_t height) {
    cinfo->err = jpeg_std_error(&failure->manager);
    failure->manager.error_exit = &OnError;
    failure->manager.emit_message = &OnMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = &OnProgress;
    if (setjmp(failure->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->progress = &progress;
    cinfo->mem->max_memory_to_use = long{1} << 30;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width != width || cinfo->image_height != height) {
        std::snprintf(failure->error, sizeof failure->error, "JPEG picture is damaged: its size is unclear");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : bgr ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4) {
        std::snprintf(failure->error, sizeof failure->error, "JPEG picture has an unusual colour layout");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    while (cinfo->output_scanline < height && !failure->truncated) {
        uint8_t* line = out + size_t{cinfo->output_scanline} * width * 4;
        JSAMPROW rows[1] = {cmyk ? row : line};
        jpeg_read_scanlines(cinfo, rows, 1);
        if (cmyk) {
            const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t{x} * 4;
                line[x * 4 + red] = Blinn(p[0], p[3]);
                line[x * 4 + 1] = Blinn(p[1], p[3]);
                line[x * 4 + blue] = Blinn(p[2], p[3]);
                line[x * 4 + 3] = 255;
            }
        }
    }
    if (!failure->truncated) jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    if (failure->truncated) {
        std::snprintf(failure->error, sizeof failure->error, "JPEG picture is truncated: its data ends early");
        return false;
    }
    return true;
}

}  // namespace

Image ReadJpegWithLibjpeg(Bytes bytes, PixelOrder order) {
    const JpegLayout layout = WalkJpeg(bytes);
    if (!layout.ended) Refuse("JPEG picture is truncated: it ends before its end marker");
    Image picture = Blank(layout.width, layout.height);
    std::vector<uint8_t> row(size_t{layout.width} * 4);
    Failure failure{};
    jpeg_decompress_struct cinfo{};
    const bool bgr = order == PixelOrder::Bgra;
    if (!Decode(bytes, bgr, &failure, &cinfo, picture.rgba.data(), row.data(), layout.width, layout.height)) {
        Refuse(failure.error);
    }
    picture.order = order;
    return picture;
}

}  // namespace hostsim::codecs
