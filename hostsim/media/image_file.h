// Reading and writing image files as the host does, in the form its callers
// have always used: each returns false with a one-line reason in *error
// ("no such file", "too large: 20000 x 20000", "PNG picture is damaged: ...").
// All of it goes through the codec table (hostsim/codecs/codec.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"

namespace hostsim {

bool ReadFileBytes(const std::string& utf8Path, std::vector<uint8_t>* bytes, std::string* error);
bool ReadImageInfo(const std::string& utf8Path, ImageInfo* info, std::string* error);
bool ReadImage(const std::string& utf8Path, Image* image, std::string* error);
// From bytes already in memory.
bool DecodeImageInfo(const std::vector<uint8_t>& bytes, ImageInfo* info, std::string* error);
bool DecodeImage(const std::vector<uint8_t>& bytes, Image* image, std::string* error);

// Writes an RGBA PNG (rows top first), whatever the name's extension,
// through a temporary file renamed over the target.
bool WritePng(const std::string& utf8Path, uint32_t width, uint32_t height, const uint8_t* rgba, std::string* error);

}  // namespace hostsim
