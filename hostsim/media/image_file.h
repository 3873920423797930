// Reading and writing image files as the host does: UTF-8 paths on every
// platform, decoding with stb_image under the host's own limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"

namespace hostsim {

// Each returns false with a one-line reason ("cannot open", "not an image
// stb_image can read: ...", "too large: 20000 x 20000") in *error.
bool ReadFileBytes(const std::string& utf8Path, std::vector<uint8_t>* bytes, std::string* error);
bool ReadImageInfo(const std::string& utf8Path, ImageInfo* info, std::string* error);
bool ReadImage(const std::string& utf8Path, Image* image, std::string* error);
// From bytes already in memory.
bool DecodeImageInfo(const std::vector<uint8_t>& bytes, ImageInfo* info, std::string* error);
bool DecodeImage(const std::vector<uint8_t>& bytes, Image* image, std::string* error);

// Writes an RGBA PNG (rows top first).
bool WritePng(const std::string& utf8Path, uint32_t width, uint32_t height, const uint8_t* rgba, std::string* error);

}  // namespace hostsim
