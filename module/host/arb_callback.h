// ArbCallbackRecord: the extra argument of kCmdArbitraryCallback.
#pragma once

#include "module/host/basic_types.h"

namespace vk {

// An 8-byte operand slot: a pointer, or a size of which the low 32 bits count.
union ArbOperand {
    void* ptr;
    uint64_t bits;
};
static_assert(sizeof(ArbOperand) == 8);

struct ArbCallbackRecord {
    int32_t selector;           // 0x00
    uint8_t hostReserved0[4];
    uint64_t refcon;            // 0x08, compared as a whole 8-byte value
    ArbOperand first;           // 0x10
    ArbOperand second;          // 0x18
    ArbOperand third;           // 0x20
};
static_assert(offsetof(ArbCallbackRecord, selector) == 0x00);
static_assert(offsetof(ArbCallbackRecord, refcon) == 0x08);
static_assert(offsetof(ArbCallbackRecord, first) == 0x10);
static_assert(offsetof(ArbCallbackRecord, second) == 0x18);
static_assert(offsetof(ArbCallbackRecord, third) == 0x20);
static_assert(sizeof(ArbCallbackRecord) == 0x28);

// The low 32 bits of a size operand.
inline uint32_t OperandSize(ArbOperand operand) { return static_cast<uint32_t>(operand.bits); }

}  // namespace vk
