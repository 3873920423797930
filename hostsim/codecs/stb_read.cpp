#include "hostsim/codecs/stb_read.h"

#include <climits>
#include <memory>
#include <string>

#include "stb/stb_image.h"

namespace hostsim::codecs {
namespace {

[[noreturn]] void RefuseStb(const char* format) {
    const char* reason = stbi_failure_reason();
    Refuse(std::string(format) + " picture is damaged (" +
           (reason != nullptr && reason[0] != '\0' ? reason : "no reason given") + ")");
}

int Size(Bytes bytes) {
    if (bytes.size() > size_t(INT_MAX)) Refuse("too large: " + std::to_string(bytes.size()) + " bytes");
    return int(bytes.size());
}

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

}  // namespace

ImageInfo StbInfo(Bytes bytes, const char* format) {
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), Size(bytes), &w, &h, &channels)) RefuseStb(format);
    CheckSize(uint64_t(w), uint64_t(h));
    ImageInfo info;
    info.width = uint32_t(w);
    info.height = uint32_t(h);
    return info;
}

Image StbRead8(Bytes bytes, const char* format) {
    const ImageInfo info = StbInfo(bytes, format);
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(bytes.data(), Size(bytes), &w, &h, &channels, 4));
    if (pixels == nullptr) RefuseStb(format);
    if (uint32_t(w) != info.width || uint32_t(h) != info.height) {
        Refuse(std::string(format) + " picture is damaged (its size changed while decoding)");
    }
    Image picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.rgba.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
    return picture;
}

Image StbRead16(Bytes bytes, const char* format) {
    const ImageInfo info = StbInfo(bytes, format);
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_us, StbFree> wide(stbi_load_16_from_memory(bytes.data(), Size(bytes), &w, &h, &channels, 4));
    if (wide == nullptr) RefuseStb(format);
    if (uint32_t(w) != info.width || uint32_t(h) != info.height) {
        Refuse(std::string(format) + " picture is damaged (its size changed while decoding)");
    }
    Image picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = Narrow16(wide.get()[i]);
    picture.narrowed = true;
    return picture;
}

}  // namespace hostsim::codecs
