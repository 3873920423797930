// The per-pixel work: copy each layer pixel and set its alpha from the paired
// matte pixel (alpha first: alpha, red, green, blue). Row y of each buffer
// starts y * stride bytes after the given row pointer; strides are signed.
#pragma once

#include <cstdint>

namespace vk {

void CompositeMatteAlpha(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                         uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                         bool reverse);

void CompositeMatteLuma(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                        uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                        const uint8_t* lumaTable, bool reverse);

}  // namespace vk
