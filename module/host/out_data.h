// OutData: the host's out-record.
#pragma once

#include "module/host/basic_types.h"

namespace vk {

// Size of the returnMessage buffer in this host; it holds the module's longest text.
constexpr size_t kReturnMessageSize = 256;

struct OutData {
    uint32_t version;  // 0x00, written at global setup
    uint8_t hostReserved0[0x28 - 0x04];
    Handle globalData;  // 0x28, the GlobalBlock's handle
    int32_t numParams;  // 0x30
    uint8_t hostReserved1[0x60 - 0x34];
    uint32_t outFlags;                       // 0x60, the module only ORs bits in
    char returnMessage[kReturnMessageSize];  // 0x64, shown with kOutFlagShowMessage
    uint8_t hostReserved2[4];
};
static_assert(offsetof(OutData, version) == 0x00);
static_assert(offsetof(OutData, globalData) == 0x28);
static_assert(offsetof(OutData, numParams) == 0x30);
static_assert(offsetof(OutData, outFlags) == 0x60);
static_assert(offsetof(OutData, returnMessage) == 0x64);
static_assert(sizeof(OutData) == 0x168);

}  // namespace vk
