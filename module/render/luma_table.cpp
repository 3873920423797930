#include "module/render/luma_table.h"

namespace vk {

void BuildLumaTable(uint8_t*) {}

}  // namespace vk
