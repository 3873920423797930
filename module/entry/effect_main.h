// The module's only export.
#pragma once

#include "module/host/contract.h"

#if defined(_WIN32)
#define VK_EXPORT __declspec(dllexport)
#else
// Keeps the symbol exported even when building with -fvisibility=hidden.
#define VK_EXPORT __attribute__((visibility("default")))
#endif

// C linkage avoids C++ name mangling, so lookup by name works.
extern "C" VK_EXPORT int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                                        vk::EffectWorld* output, void* extra);
