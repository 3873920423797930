#include "hostsim/media/image_file.h"

#include <filesystem>
#include <fstream>
#include <numeric>

#include "stb/stb_image.h"
#include "stb/stb_image_write.h"

namespace hostsim {
namespace {

// A UTF-8 text as a path: on Windows it becomes the wide path the file
// system wants, elsewhere it stays as it is.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The pixel aspect ratio a PNG states in its pHYs chunk (pixels per unit in
// x and y; a pixel is as wide as 1/x and as tall as 1/y, so its aspect is y/x).
void PngAspect(const std::vector<uint8_t>& bytes, uint32_t* num, uint32_t* den) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return;
    size_t at = 8;
    while (bytes.size() - at >= 12) {
        const uint32_t length = ReadBe32(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        if (length > bytes.size() - at - 12) return;
        if (std::equal(type, type + 4, "IDAT")) return;  // pHYs comes before the image data
        if (std::equal(type, type + 4, "pHYs") && length == 9) {
            const uint32_t x = ReadBe32(type + 4);
            const uint32_t y = ReadBe32(type + 8);
            if (x == 0 || y == 0) return;
            const uint32_t g = std::gcd(x, y);
            *num = y / g;
            *den = x / g;
            return;
        }
        at += size_t{12} + length;
    }
}

bool CheckSize(int w, int h, std::string* error) {
    if (w <= 0 || h <= 0) {
        *error = "not an image stb_image can read: empty picture";
        return false;
    }
    if (uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide || uint64_t(w) * uint64_t(h) > kMaxImagePixels) {
        *error = "too large: " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }
    return true;
}

std::string StbReason() {
    const char* reason = stbi_failure_reason();
    return std::string("not an image stb_image can read: ") + (reason != nullptr ? reason : "unknown");
}

void WriteToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool ReadFileBytes(const std::string& utf8Path, std::vector<uint8_t>* bytes, std::string* error) {
    std::error_code ec;
    const std::filesystem::path path = PathOf(utf8Path);
    if (!std::filesystem::is_regular_file(path, ec)) {
        *error = std::filesystem::exists(path, ec) ? "not a file" : "no such file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        *error = "cannot read: " + ec.message();
        return false;
    }
    if (size > kMaxImageFileBytes) {
        *error = "too large: " + std::to_string(size) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open";
        return false;
    }
    bytes->resize(size_t(size));
    if (size != 0 && !in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(size))) {
        *error = "cannot read";
        return false;
    }
    return true;
}

bool DecodeImageInfo(const std::vector<uint8_t>& bytes, ImageInfo* info, std::string* error) {
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) {
        *error = bytes.empty() ? "empty file" : "too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels)) {
        *error = StbReason();
        // stb refuses pictures beyond its own size cap without saying so; a
        // PNG header tells the size, so say that instead.
        if (bytes.size() >= 24 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G' &&
            (ReadBe32(&bytes[16]) > kMaxImageSide || ReadBe32(&bytes[20]) > kMaxImageSide)) {
            *error = "too large: " + std::to_string(ReadBe32(&bytes[16])) + " x " + std::to_string(ReadBe32(&bytes[20]));
        }
        return false;
    }
    if (!CheckSize(w, h, error)) return false;
    info->width = uint32_t(w);
    info->height = uint32_t(h);
    info->parNum = 1;
    info->parDen = 1;
    PngAspect(bytes, &info->parNum, &info->parDen);
    return true;
}

bool DecodeImage(const std::vector<uint8_t>& bytes, Image* image, std::string* error) {
    ImageInfo info;
    if (!DecodeImageInfo(bytes, &info, error)) return false;
    const int size = int(bytes.size());
    int w = 0, h = 0, channels = 0;
    std::vector<uint8_t> rgba;
    // Sixteen-bit pictures are read at their own depth and narrowed here,
    // not by stb's own 16-to-8-bit conversion.
    if (stbi_is_16_bit_from_memory(bytes.data(), size)) {
        stbi_us* wide = stbi_load_16_from_memory(bytes.data(), size, &w, &h, &channels, 4);
        if (wide == nullptr) {
            *error = StbReason();
            return false;
        }
        if (uint32_t(w) == info.width && uint32_t(h) == info.height) {
            rgba.resize(size_t(w) * size_t(h) * 4);
            for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(wide[i] >> 8);
        }
        stbi_image_free(wide);
    } else {
        stbi_uc* narrow = stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4);
        if (narrow == nullptr) {
            *error = StbReason();
            return false;
        }
        if (uint32_t(w) == info.width && uint32_t(h) == info.height) {
            rgba.assign(narrow, narrow + size_t(w) * size_t(h) * 4);
        }
        stbi_image_free(narrow);
    }
    if (rgba.empty()) {
        *error = "not an image stb_image can read: its size changed while decoding";
        return false;
    }
    image->width = info.width;
    image->height = info.height;
    image->parNum = info.parNum;
    image->parDen = info.parDen;
    image->rgba = std::move(rgba);
    return true;
}

bool ReadImageInfo(const std::string& utf8Path, ImageInfo* info, std::string* error) {
    std::vector<uint8_t> bytes;
    return ReadFileBytes(utf8Path, &bytes, error) && DecodeImageInfo(bytes, info, error);
}

bool ReadImage(const std::string& utf8Path, Image* image, std::string* error) {
    std::vector<uint8_t> bytes;
    return ReadFileBytes(utf8Path, &bytes, error) && DecodeImage(bytes, image, error);
}

bool WritePng(const std::string& utf8Path, uint32_t width, uint32_t height, const uint8_t* rgba, std::string* error) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        *error = "cannot write a picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    std::vector<uint8_t> encoded;
    if (!stbi_write_png_to_func(&WriteToVector, &encoded, int(width), int(height), 4, rgba, int(width * 4))) {
        *error = "cannot encode PNG";
        return false;
    }
    std::ofstream out(PathOf(utf8Path), std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size())) ||
        !out.flush()) {
        *error = "cannot write";
        return false;
    }
    return true;
}

}  // namespace hostsim
