// The readers and writers behind the codec table, one set per format, and
// what they share. Internal to hostsim/codecs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"
#include "hostsim/codecs/pixel_order.h"
#include "hostsim/core/error.h"

namespace hostsim::codecs {

using Bytes = std::span<const uint8_t>;

// A file that cannot be decoded: Error (Input) with this reason.
[[noreturn]] void Refuse(const std::string& why);
// Refuses sizes of 0 and sizes beyond kMaxImageSide or kMaxImagePixels,
// before any pixel buffer is allocated.
void CheckSize(uint64_t width, uint64_t height);
// A picture of width x height, its buffer allocated, every pixel 0.
Image Blank(uint32_t width, uint32_t height);
// The size of a picture of square pixels.
ImageInfo SizeInfo(uint32_t width, uint32_t height);
// Refuses (Error, Output) a picture a writer cannot write: no pixels, sides
// beyond kMaxImageSide, or a buffer that is not four bytes a pixel.
void CheckWritable(const Image& picture, const char* format);

// Sixteen bits to eight, rounded to the nearest.
inline uint8_t Narrow16(uint32_t v) { return uint8_t((v * 255u + 32767u) / 65535u); }

uint32_t ReadBe32(const uint8_t* p);
uint16_t ReadBe16(const uint8_t* p);
uint16_t ReadLe16(const uint8_t* p);

// --- PNG ------------------------------------------------------------------------------
bool SniffPng(Bytes bytes);
// Size from IHDR and pixel aspect from pHYs, without decoding.
ImageInfo PngInfo(Bytes bytes);
Image ReadPngWithLibpng(Bytes bytes, PixelOrder order = PixelOrder::Rgba);
Image ReadPngWithStb(Bytes bytes);
// Writes 8-bit RGBA from a picture in either order. level: zlib's 0..9.
constexpr int kPngFilterChoice = 5;  // each row Sub or Up, whichever leaves smaller differences
struct PngWriteOptions {
    int level = 2;
    int filter = kPngFilterChoice;  // or one filter for every row: 0 none, 1 sub, 2 up, 3 average, 4 Paeth
    unsigned threads = 0;           // 1: one thread; 0: the machine's, for frames large enough
};
std::vector<uint8_t> WritePng(const Image& picture, const PngWriteOptions& options);

// --- JPEG -----------------------------------------------------------------------------
bool SniffJpeg(Bytes bytes);
// Size from the first frame header, walking the markers.
ImageInfo JpegInfo(Bytes bytes);
Image ReadJpegWithLibjpeg(Bytes bytes, PixelOrder order = PixelOrder::Rgba);
Image ReadJpegWithStb(Bytes bytes);

// --- GIF ------------------------------------------------------------------------------
bool SniffGif(Bytes bytes);
ImageInfo GifInfo(Bytes bytes);
Image ReadGifWithGiflib(Bytes bytes);
Image ReadGifWithStb(Bytes bytes);

// --- BMP, TGA, PIC: through stb_image -------------------------------------------------------------
bool SniffBmp(Bytes bytes);
bool SniffPic(Bytes bytes);
bool SniffTga(Bytes bytes);
ImageInfo BmpInfo(Bytes bytes);
ImageInfo TgaInfo(Bytes bytes);
ImageInfo PicInfo(Bytes bytes);
Image ReadBmp(Bytes bytes);
Image ReadTga(Bytes bytes);
Image ReadPic(Bytes bytes);
// From a picture in either order.
std::vector<uint8_t> WriteBmp(const Image& picture);
std::vector<uint8_t> WriteTga(const Image& picture);

// --- PSD (RGB, 8 and 16 bits, raw or PackBits) -------------------------------------------------
bool SniffPsd(Bytes bytes);
ImageInfo PsdInfo(Bytes bytes);
Image ReadPsd(Bytes bytes);

// --- PNM (binary grey and colour maps, 8 and 16 bits) -------------------------------------
bool SniffPnm(Bytes bytes);
ImageInfo PnmInfo(Bytes bytes);
Image ReadPnm(Bytes bytes);

// --- Radiance HDR: recognised, never decoded ------------------------------------------------
bool SniffHdr(Bytes bytes);
ImageInfo RefuseHdrInfo(Bytes bytes);
Image RefuseHdr(Bytes bytes);

}  // namespace hostsim::codecs
