// InData: the host's in-record. The module reads it and writes only globalData.
#pragma once

#include "module/host/basic_types.h"
#include "module/host/callbacks.h"

namespace vk {

struct InData {
    uint8_t hostReserved0[0x10];
    AddParamFn addParam;                  // 0x10
    uint8_t hostReserved1[0x60 - 0x18];
    OpenStringTableFn openStringTable;    // 0x60
    GetTableStringFn getTableString;      // 0x68
    CloseStringTableFn closeStringTable;  // 0x70
    uint8_t hostReserved2[0xB0 - 0x78];
    UtilCallbacks* utilCallbacks;         // 0xB0
    EffectRef effectRef;                  // 0xB8
    uint8_t hostReserved3[0xCC - 0xC0];
    uint32_t appId;                       // 0xCC, four-character code
    uint8_t hostReserved4[0x11C - 0xD0];
    Rational downsampleX;                 // 0x11C, layer pixels per full-resolution pixel
    Rational downsampleY;                 // 0x124
    Rational pixelAspectRatio;            // 0x12C, a layer pixel's width over its height
    uint8_t hostReserved5[0x138 - 0x134];
    Handle globalData;                    // 0x138, the GlobalBlock's handle
    uint8_t hostReserved6[0x180 - 0x140];
    BasicSuite* basicSuite;               // 0x180, null when the host has no broker
    uint8_t hostReserved7[0x200 - 0x188];
};
static_assert(offsetof(InData, addParam) == 0x10);
static_assert(offsetof(InData, openStringTable) == 0x60);
static_assert(offsetof(InData, getTableString) == 0x68);
static_assert(offsetof(InData, closeStringTable) == 0x70);
static_assert(offsetof(InData, utilCallbacks) == 0xB0);
static_assert(offsetof(InData, effectRef) == 0xB8);
static_assert(offsetof(InData, appId) == 0xCC);
static_assert(offsetof(InData, downsampleX) == 0x11C);
static_assert(offsetof(InData, downsampleY) == 0x124);
static_assert(offsetof(InData, pixelAspectRatio) == 0x12C);
static_assert(offsetof(InData, globalData) == 0x138);
static_assert(offsetof(InData, basicSuite) == 0x180);
static_assert(sizeof(InData) == 0x200);

}  // namespace vk
