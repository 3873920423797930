#include "module/render/luma_table.h"

namespace vk {

// BT.601 weights in thousandths; each entry is i * weight / 1000 rounded to
// the nearest, a half going up, kept as a running numerator.
void BuildLumaTable(uint8_t* table) {
    constexpr int32_t kWeights[3] = {299, 587, 114};  // red, green, blue
    for (const int32_t weight : kWeights) {
        const int32_t end = 500 + 256 * weight;
        for (int32_t numerator = 500; numerator < end; numerator += weight) {
            *table++ = static_cast<uint8_t>(numerator / 1000);
        }
    }
}

}  // namespace vk
