// The localized string table the host opens at global setup.
#pragma once

#include "module/host/contract.h"

namespace vk {

struct StringTableRow {
    const char* key;  // "$$$/path/id=default text"; null in the terminator
    uint64_t word1;   // 0; all bits set in the terminator
    uint64_t word2;   // 0; all bits set in the terminator
    uint64_t word3;   // 0
};
static_assert(sizeof(StringTableRow) == 32);

struct StringTableDescriptor {
    const char* name;        // "FX"
    uint64_t rowCount;       // 5, the terminator counted
    StringTableRow* rows;    // row 0
    uint64_t zero;
};
static_assert(sizeof(StringTableDescriptor) == 32);
static_assert(offsetof(StringTableDescriptor, rows) == 16);

// Rows asked for by parameter setup.
constexpr int32_t kStrRowMethodLabel = 1;
constexpr int32_t kStrRowMethodPopup = 2;
constexpr int32_t kStrRowReverseLabel = 3;

// The descriptor's address, the first value of the reference handed to OpenStringTable.
StringTableRef StringTableDescriptorRef();

// The default text of a row (after the '=' of its key), for a host that returns none.
const char* StringTableDefaultText(int32_t row);

}  // namespace vk
