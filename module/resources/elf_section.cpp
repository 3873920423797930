// The registration list in a section of its own, so that a host can read it
// from the .so file without loading the code.
#include "module/resources/registration_list.h"

namespace vk::registration {

extern const std::array<uint8_t, kListSize> kListInSection;
[[gnu::section(".pipl"), gnu::used]] const std::array<uint8_t, kListSize> kListInSection = kListBytes;

}  // namespace vk::registration
