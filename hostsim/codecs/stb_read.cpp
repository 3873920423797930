/*
 * Decodes pictures held in memory through stb_image and turns each stb failure into a refusal.
 * Both public readers go through Decode, which first asks StbInfo for the size, so the host's
 * limits apply before any pixels are decoded. A store function then brings each sample down to the
 * byte kept.
 */
#include "hostsim/codecs/stb_read.h"

#include <climits>
#include <memory>
#include <string>

#include "stb/stb_image.h"

namespace hostsim::codecs {
namespace {

[[noreturn]] void RefuseStb(const char* format) {
    // stb keeps only its latest failure, so this must be read before another stb call.
    const char* reason = stbi_failure_reason();
    Refuse(std::string(format) + " picture is damaged (" +
           (reason != nullptr && reason[0] != '\0' ? reason : "no reason given") + ")");
}

// stb takes lengths as int; a larger size would not survive the conversion.
int Size(Bytes bytes) {
    if (bytes.size() > size_t(INT_MAX)) Refuse("too large: " + std::to_string(bytes.size()) + " bytes");
    return int(bytes.size());
}

// The pixels are stb's allocation and go back through stb, also when Decode refuses after loading.
struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

}  // namespace

ImageInfo StbInfo(Bytes bytes, const char* format) {
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), Size(bytes), &w, &h, &channels)) RefuseStb(format);
    CheckSize(uint64_t(w), uint64_t(h));
    return SizeInfo(uint32_t(w), uint32_t(h));
}

namespace {

// Decodes through load (stb's 8- or 16-bit entry) and hands each sample to
// store; the size must be the one stb's header reader gave.
template <typename Sample, typename Load, typename Store>
Image Decode(Bytes bytes, const char* format, Load load, Store store) {
    const ImageInfo info = StbInfo(bytes, format);
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb return four samples a pixel; channels still reports the file's own
    // count.
    std::unique_ptr<Sample, StbFree> pixels(load(bytes.data(), Size(bytes), &w, &h, &channels, 4));
    if (pixels == nullptr) RefuseStb(format);
    if (uint32_t(w) != info.width || uint32_t(h) != info.height) {
        Refuse(std::string(format) + " picture is damaged (its size changed while decoding)");
    }
    Image picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = store(pixels.get()[i]);
    return picture;
}

}  // namespace

Image StbRead8(Bytes bytes, const char* format) {
    return Decode<stbi_uc>(bytes, format, &stbi_load_from_memory, [](stbi_uc v) { return v; });
}

Image StbRead16(Bytes bytes, const char* format) {
    Image picture = Decode<stbi_us>(bytes, format, &stbi_load_16_from_memory, [](stbi_us v) { return Narrow16(v); });
    picture.narrowed = true;
    return picture;
}

}  // namespace hostsim::codecs
