// Host callbacks reached through InData, its UtilCallbacks table and its
// BasicSuite. Each returns an i32 error code, 0 for success, unless noted.
#pragma once

#include "module/host/basic_types.h"

namespace vk {

struct EffectWorld;
struct ParamDef;

// In InData.
using AddParamFn = int32_t (*)(EffectRef effectRef, int32_t index, const ParamDef* def);
using OpenStringTableFn = int32_t (*)(StringTableRef* ref, int32_t tag);
// Returns the row's text, NUL-terminated, which the caller copies at once.
using GetTableStringFn = const char* (*)(StringTableRef table, int32_t row, int32_t zero1, int32_t zero2);
using CloseStringTableFn = int32_t (*)(StringTableRef* ref);

// In UtilCallbacks.
using CopyWorldFn = int32_t (*)(EffectRef effectRef, EffectWorld* source, EffectWorld* destination,
                                const Rect* sourceRect, const Rect* destinationRect);
using FillWorldFn = int32_t (*)(EffectRef effectRef, const HostPixel* colour, const Rect* rect,
                                EffectWorld* world);
using NewWorldFn = int32_t (*)(EffectRef effectRef, int32_t width, int32_t height, uint32_t flags,
                               EffectWorld* world);
using DisposeWorldFn = int32_t (*)(EffectRef effectRef, EffectWorld* world);
// Returns a handle to a block of the given size, or null.
using NewHandleFn = Handle (*)(uint32_t size);
using DisposeHandleFn = int32_t (*)(Handle handle);
using FormatTextFn = int32_t (*)(char* destination, const char* format, ...);
using CopyTextFn = int32_t (*)(char* destination, const char* source);

// The host's table of utility callbacks: 8-byte slots, with the host's own
// slots in between left as reserved pointers.
struct UtilCallbacks {
    void* hostReserved0[8];        // 0x00
    CopyWorldFn copyWorld;         // 0x40
    FillWorldFn fillWorld;         // 0x48
    void* hostReserved1[4];        // 0x50
    NewWorldFn newWorld;           // 0x70
    DisposeWorldFn disposeWorld;   // 0x78
    void* hostReserved2[4];        // 0x80
    NewHandleFn newHandle;         // 0xA0
    void* hostReserved3[2];        // 0xA8
    DisposeHandleFn disposeHandle; // 0xB8
    void* hostReserved4[17];       // 0xC0
    FormatTextFn formatText;       // 0x148
    CopyTextFn copyText;           // 0x150
};
static_assert(offsetof(UtilCallbacks, copyWorld) == 0x40);
static_assert(offsetof(UtilCallbacks, fillWorld) == 0x48);
static_assert(offsetof(UtilCallbacks, newWorld) == 0x70);
static_assert(offsetof(UtilCallbacks, disposeWorld) == 0x78);
static_assert(offsetof(UtilCallbacks, newHandle) == 0xA0);
static_assert(offsetof(UtilCallbacks, disposeHandle) == 0xB8);
static_assert(offsetof(UtilCallbacks, formatText) == 0x148);
static_assert(offsetof(UtilCallbacks, copyText) == 0x150);
static_assert(sizeof(UtilCallbacks) == 0x158);

// The host's suite broker. Acquire sets *suite to the suite's table, or leaves
// it null when the host does not offer that suite.
using AcquireSuiteFn = int32_t (*)(const char* name, int32_t version, const void** suite);
using ReleaseSuiteFn = int32_t (*)(const char* name, int32_t version);

struct BasicSuite {
    AcquireSuiteFn acquire;  // slot 0
    ReleaseSuiteFn release;  // slot 1
};
static_assert(offsetof(BasicSuite, acquire) == 0);
static_assert(offsetof(BasicSuite, release) == 8);

}  // namespace vk
