// The per-pixel work: copy each layer pixel and set its alpha from the paired
// matte pixel (alpha first: alpha, red, green, blue). Row y of each buffer
// starts y * stride bytes after the given row pointer; strides are signed.
// The entry points run the fastest implementation this CPU has (chosen once);
// every implementation gives the same bytes (kernel_paths.h lists them).
#pragma once

#include <cstdint>

namespace vk {

void CompositeMatteAlpha(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                         uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                         bool reverse);

void CompositeMatteLuma(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                        uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                        const uint8_t* lumaTable, bool reverse);

// The layer as it is: 4 * width bytes of each of the height rows. One block
// copy when both frames are laid out as one run of rows with the same stride.
void CopyPassThrough(const uint8_t* source, int32_t sourceRowbytes, uint8_t* output, int32_t outputRowbytes,
                     uint32_t width, uint32_t height);

}  // namespace vk
