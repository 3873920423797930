#include "module/support/string_table.h"

#include <cstring>

namespace vk {
namespace {

constexpr uint64_t kAllBits = ~uint64_t{0};

// Each key carries its id as the last path segment and the module's own text
// after the '='.
constexpr char kKeyNotice[] =
    "$$$/Orrery/KVFilters/KVVarnelKey/0000=VarnelKey...^n"
    "Keys a layer's alpha from a matte image; made by the Varnel Key developers.";
constexpr char kKeyMethodLabel[] = "$$$/Orrery/KVFilters/KVVarnelKey/kStrMethodLabelText=Composite using";
constexpr char kKeyMethodPopup[] = "$$$/Orrery/KVFilters/KVVarnelKey/kStrMethodPopupText=Matte Alpha|Matte Luma";
constexpr char kKeyReverseLabel[] = "$$$/Orrery/KVFilters/KVVarnelKey/kStrReverseLabelText=Reverse";

constexpr const char* kKeys[] = {kKeyNotice, kKeyMethodLabel, kKeyMethodPopup, kKeyReverseLabel};
constexpr int32_t kTextRows = int32_t(sizeof kKeys / sizeof kKeys[0]);

// Handed to the host, which may write into it: writable, set up before any
// command runs, never written by the module.
constinit StringTableRow gStringTable[kTextRows + 1] = {
    {kKeyNotice, 0, 0, 0},
    {kKeyMethodLabel, 0, 0, 0},
    {kKeyMethodPopup, 0, 0, 0},
    {kKeyReverseLabel, 0, 0, 0},
    {nullptr, kAllBits, kAllBits, 0},
};

constinit StringTableDescriptor gStringTableDescriptor = {"FX", kTextRows + 1, gStringTable, 0};

// Global setup takes the reference's first value from here.
constinit StringTableDescriptor* const gStringTableDescriptorRef = &gStringTableDescriptor;

}  // namespace

StringTableRef StringTableDescriptorRef() { return gStringTableDescriptorRef; }

const char* StringTableDefaultText(int32_t row) {
    if (row < 0 || row >= kTextRows) return "";
    const char* equals = std::strchr(kKeys[row], '=');
    return equals != nullptr ? equals + 1 : "";
}

}  // namespace vk
