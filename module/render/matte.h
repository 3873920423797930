// Turning the matte path into a layer-sized host world.
#pragma once

#include "module/host/contract.h"

namespace vk {

// AcquireMatte's code when the fitting cannot be worked out: a divisor of 0
// among the ratios, or a size that does not fit a Rect. Render treats it as
// any other failure to get the matte.
constexpr int32_t kErrMatteUnfit = 0x564D;  // 'VM'

// Fills *matte with a world of exactly the input layer's size, which the
// caller releases with DisposeWorld; on a non-zero result nothing is left.
int32_t AcquireMatte(InData* in, OutData* out, ParamDef** params, const char* path, EffectWorld* matte);

// The layer-pixel rectangle the picture lands in. Returns false when a
// divisor is 0 or a quantity does not fit (see kErrMatteUnfit).
struct MatteFit {
    Rect destination;
    int32_t backW;
    int32_t backH;
};
bool FitMatte(const InData& in, uint32_t layerW, uint32_t layerH, uint32_t picW, uint32_t picH, uint32_t picParN,
              uint32_t picParD, MatteFit* fit);

}  // namespace vk
