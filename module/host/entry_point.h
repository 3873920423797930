// The signature of the module's one entry point, as the host calls it.
#pragma once

#include "module/host/basic_types.h"

namespace vk {

struct InData;
struct OutData;
struct ParamDef;
struct EffectWorld;

inline constexpr char kEntryPointName[] = "EffectMain";

// params points at kParamCount ParamDef pointers; extra is an ArbCallbackRecord*
// with kCmdArbitraryCallback.
using EffectMainFn = int32_t (*)(int32_t command, InData* in, OutData* out, ParamDef** params,
                                 EffectWorld* output, void* extra);

}  // namespace vk
