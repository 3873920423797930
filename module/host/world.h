// EffectWorld: the description of a pixel buffer (a world), 120 bytes.
#pragma once

#include "module/host/basic_types.h"

namespace vk {

struct EffectWorld {
    uint8_t hostReserved0[0x18];  // the host's own bytes
    uint8_t* data;                // first pixel of row 0
    int32_t rowbytes;             // signed distance from one row to the next
    int32_t width;                // pixels per row
    int32_t height;               // number of rows
    uint8_t hostReserved1[0x58 - 0x2C];
    uint32_t parNum;              // pixel aspect ratio of the world
    uint32_t parDen;
    uint8_t hostReserved2[0x78 - 0x60];
};
static_assert(sizeof(EffectWorld) == 120);
static_assert(offsetof(EffectWorld, data) == 0x18);
static_assert(offsetof(EffectWorld, rowbytes) == 0x20);
static_assert(offsetof(EffectWorld, width) == 0x24);
static_assert(offsetof(EffectWorld, height) == 0x28);
static_assert(offsetof(EffectWorld, parNum) == 0x58);
static_assert(offsetof(EffectWorld, parDen) == 0x5C);

}  // namespace vk
