/*
 * Supplies GlobalSetup's starting table reference and CopyRow's fallback text.
 */
#include "module/lifecycle/string_table.h"

namespace vk {

StringTableRef StringTableDescriptorRef() { return nullptr; }
const char* StringTableDefaultText(int32_t) { return ""; }

}  // namespace vk
