// The named host suites, slot by slot (8-byte slots counted from 0).
#pragma once

#include "module/host/basic_types.h"
#include "module/host/callbacks.h"

namespace vk {

// A declaration is enough here, since the slots take worlds only by pointer.
struct EffectWorld;

inline constexpr char kPixelFormatSuiteName[] = "PF Pixel Format Suite";
// Version and struct belong together: this 1 goes with PixelFormatSuite1, as the 2 further down
// goes with HaldenFileSuite2. Changing the number alone would pair a slot layout with a version it
// was not written for.
inline constexpr int32_t kPixelFormatSuiteVersion = 1;
// Calls go through fixed offsets, so a slot may not be moved, dropped or inserted. GlobalSetup
// calls clearPixelFormats before addPixelFormat; the other way round, clearing could drop the
// format just added.
struct PixelFormatSuite1 {
    int32_t (*addPixelFormat)(EffectRef effectRef, uint32_t format);               // slot 0
    int32_t (*clearPixelFormats)(EffectRef effectRef);                             // slot 1
    // Holds two pointers' room; without it getWorldPixelFormat would sit at byte 16 instead of 4 *
    // 8 = 32.
    void* hostReserved[2];                                                         // slots 2, 3
    int32_t (*getWorldPixelFormat)(const EffectWorld* world, uint32_t* format);   // slot 4
};
static_assert(offsetof(PixelFormatSuite1, addPixelFormat) == 0 * 8);
// Slot 1 is at byte 8 only with 64-bit pointers; a 32-bit build would put it at 4 and stop here.
static_assert(offsetof(PixelFormatSuite1, clearPixelFormats) == 1 * 8);
static_assert(offsetof(PixelFormatSuite1, getWorldPixelFormat) == 4 * 8);

inline constexpr char kMediaRenderingSuiteName[] = "PF Media Rendering Suite";
inline constexpr int32_t kMediaRenderingSuiteVersion = 1;
struct MediaRenderingSuite1 {
    // selection points at two i32, 0 then 1. The picture lands alpha first.
    int32_t (*renderFileToWorld)(EffectRef effectRef, const char* path, const int32_t* selection,
                                 EffectWorld* world);                                        // slot 0
    // The pixel aspect ratio comes back as a numerator and a denominator, so a ratio such as 10/11
    // needs no rounding.
    int32_t (*getFileFrameInfo)(EffectRef effectRef, const char* path, uint32_t* width, uint32_t* height,
                                uint32_t* parNum, uint32_t* parDen);                         // slot 1
};
static_assert(offsetof(MediaRenderingSuite1, renderFileToWorld) == 0 * 8);
static_assert(offsetof(MediaRenderingSuite1, getFileFrameInfo) == 1 * 8);

inline constexpr char kFileRegistrationSuiteName[] = "PF File Registration Suite";
inline constexpr int32_t kFileRegistrationSuiteVersion = 1;
inline constexpr char kFileRegistrationKey[] = "Varnel";
struct FileRegistrationSuite1 {
    // InData carries both effectRef and basicSuite; the latter is null when the host has no
    // broker.
    int32_t (*registerFile)(EffectRef effectRef, BasicSuite* basicSuite, const char* key, const char* path,
                            uint64_t zero64, int32_t zero1, int32_t zero2);                   // slot 0
    int32_t (*getRegisteredPath)(EffectRef effectRef, BasicSuite* basicSuite, const char* key, char* buffer,
                                 int32_t bufferSize);                                        // slot 1
};
static_assert(offsetof(FileRegistrationSuite1, registerFile) == 0 * 8);
static_assert(offsetof(FileRegistrationSuite1, getRegisteredPath) == 1 * 8);

inline constexpr char kHaldenFileSuiteName[] = "Halden File Suite";
inline constexpr int32_t kHaldenFileSuiteVersion = 2;
using FilterTextSizeFn = int32_t (*)(int32_t zero, uint32_t* size);
using FilterTextFn = int32_t (*)(int32_t zero, uint32_t size, char* buffer);
// Each text has its own pair of slots, size before text: the size from slot 0 belongs to the
// buffer for slot 1, the size from slot 2 to the buffer for slot 3.
struct HaldenFileSuite2 {
    FilterTextSizeFn getFirstFilterTextSize;   // slot 0
    FilterTextFn getFirstFilterText;           // slot 1
    FilterTextSizeFn getSecondFilterTextSize;  // slot 2
    FilterTextFn getSecondFilterText;          // slot 3
};
static_assert(offsetof(HaldenFileSuite2, getFirstFilterTextSize) == 0 * 8);
static_assert(offsetof(HaldenFileSuite2, getFirstFilterText) == 1 * 8);
static_assert(offsetof(HaldenFileSuite2, getSecondFilterTextSize) == 2 * 8);
static_assert(offsetof(HaldenFileSuite2, getSecondFilterText) == 3 * 8);

}  // namespace vk
