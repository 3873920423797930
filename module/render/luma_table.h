// LumaTable: 768 bytes, the red, green and blue contributions to BT.601 luma.
#pragma once

#include <cstdint>

namespace vk {

constexpr uint32_t kLumaTableSize = 768;

void BuildLumaTable(uint8_t* table);

}  // namespace vk
