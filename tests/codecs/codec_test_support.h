// What the codec tests share: fixture files, a checksum of pixels, pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"

namespace codectest {

// The bytes of a file under the source folder ("tests/codecs/fixtures/x.png").
std::vector<uint8_t> SourceFile(const std::string& relative);
// FNV-1a, 64 bits, of a picture's RGBA bytes.
uint64_t Checksum(std::span<const uint8_t> bytes);
// A picture whose every byte differs from its neighbours' in a known way.
hostsim::Image Pattern(uint32_t width, uint32_t height, uint32_t seed);
// A photograph-like frame: smooth gradients with a little noise.
hostsim::Image PhotoLike(uint32_t width, uint32_t height);

}  // namespace codectest
