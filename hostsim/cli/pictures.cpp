#include "hostsim/cli/pictures.h"

#include <algorithm>
#include <cctype>

#include "hostsim/cli/commands.h"
#include "hostsim/media/image_file.h"
#include "stb/stb_image.h"
#include "stb/stb_image_write.h"

namespace varnelhost {
namespace {

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool CanWritePicture(const std::string& utf8Path, std::string* why) {
    if (utf8Path == "-") return true;
    const std::string ext = LowerExtension(utf8Path);
    if (ext == ".png") return true;
    if (ext == ".jpg" || ext == ".jpeg") {
        *why = "JPEG cannot hold the key's alpha; write .png";
    } else if (ext.empty()) {
        *why = "no extension to choose a format by; write .png";
    } else {
        *why = "the host does not write " + ext + " files; write .png";
    }
    return false;
}

std::vector<uint8_t> EncodePicture(const std::string& utf8PathForFormat, const hostsim::Image& picture) {
    std::string why;
    if (!CanWritePicture(utf8PathForFormat, &why)) throw CommandFailure(utf8PathForFormat + ": " + why, kExitUsage);
    if (picture.width == 0 || picture.height == 0 || picture.width > hostsim::kMaxImageSide ||
        picture.height > hostsim::kMaxImageSide || picture.rgba.size() != size_t{4} * picture.width * picture.height) {
        throw CommandFailure(utf8PathForFormat + ": cannot write a picture of " + std::to_string(picture.width) + " x " +
                                 std::to_string(picture.height),
                             kExitOutput);
    }
    std::vector<uint8_t> encoded;
    if (!stbi_write_png_to_func(&AppendBytes, &encoded, int(picture.width), int(picture.height), 4,
                                picture.rgba.data(), int(picture.width * 4))) {
        throw CommandFailure(utf8PathForFormat + ": cannot encode PNG", kExitOutput);
    }
    return encoded;
}

hostsim::Image DecodePictureFile(const std::string& utf8Path) {
    std::vector<uint8_t> bytes;
    hostsim::Image picture;
    std::string error;
    if (!hostsim::ReadFileBytes(utf8Path, &bytes, &error) || !hostsim::DecodeImage(bytes, &picture, &error)) {
        throw CommandFailure(utf8Path + ": " + error, kExitInput);
    }
    // The reader keeps the top byte of a 16-bit channel; round instead.
    if (stbi_is_16_bit_from_memory(bytes.data(), int(bytes.size()))) {
        int w = 0, h = 0, channels = 0;
        stbi_us* wide = stbi_load_16_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
        if (wide == nullptr || uint32_t(w) != picture.width || uint32_t(h) != picture.height) {
            stbi_image_free(wide);
            throw CommandFailure(utf8Path + ": cannot decode its 16-bit channels", kExitInput);
        }
        for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = uint8_t((uint32_t(wide[i]) * 255 + 32767) / 65535);
        stbi_image_free(wide);
        picture.narrowed = true;
    }
    return picture;
}

}  // namespace varnelhost
