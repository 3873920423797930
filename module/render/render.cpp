#include "module/render/render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "module/render/kernels.h"
#include "module/render/luma_table.h"
#include "module/render/matte.h"
#include "module/support/global_block.h"
#include "module/support/held_suite.h"
#include "module/support/path_block.h"
#include "module/support/registered_path.h"

namespace vk {
namespace {

// The output's format, in the two hosts that know the registered one.
int32_t CheckPixelFormat(InData* in, OutData* out, EffectWorld* output) {
    if (!IsKnownHost(in->appId)) return kErrNone;
    const HeldSuite<PixelFormatSuite1> suite(in, out);
    if (!suite) return suite.Error();
    uint32_t format = kPixelFormatUnset;
    int32_t err = suite->getWorldPixelFormat(output, &format);
    if (err == kErrNone && format != kPixelFormatBgra) err = kErrWrongPixelFormat;
    return err;
}

// A stored path is usable when it is not empty and ends within its block.
bool HasPath(const PathBlock* block) {
    return block != nullptr && block->text[0] != '\0' && std::memchr(block->text, '\0', sizeof block->text) != nullptr;
}

const uint8_t* LumaTableOf(const OutData* out) {
    const GlobalBlock* global = BlockOf(out->globalData);
    if (global == nullptr || global->lumaTable == nullptr) return nullptr;
    return static_cast<const uint8_t*>(*global->lumaTable);
}

uint32_t Clip(int32_t layerSize, int32_t outputSize) {
    return static_cast<uint32_t>(std::max(0, std::min(layerSize, outputSize)));
}

}  // namespace

int32_t Render(InData* in, OutData* out, ParamDef** params, EffectWorld* output) {
    int32_t err = CheckPixelFormat(in, out, output);

    const EffectWorld& layer = params[kParamInput]->u.layer;
    // The layer's size drives the frame; the output's is read only so that
    // nothing is written beyond a smaller output.
    const uint32_t width = Clip(layer.width, output->width);
    const uint32_t height = Clip(layer.height, output->height);
    PathBlock* block = static_cast<PathBlock*>(params[kParamMattePath]->u.arb.value);

    if (err == kErrNone && HasPath(block)) {
        RefreshFromRegistration(in, out, *block, UnendedRegistration::Ignore);
        EffectWorld matte{};
        if (AcquireMatte(in, out, params, block->text, &matte) != kErrNone) {
            const HostPixel opaqueBlack{255, 0, 0, 0};
            return in->utilCallbacks->fillWorld(in->effectRef, &opaqueBlack, nullptr, output);
        }

        // Output row y takes its alpha from matte row (layer height - 1 - y).
        const uint8_t* matteRow = nullptr;
        if (matte.data != nullptr && layer.height > 0) {
            matteRow = matte.data + ptrdiff_t{layer.height - 1} * matte.rowbytes;
        }
        const int32_t matteStride = -matte.rowbytes;
        const bool reverse = params[kParamReverse]->u.checkbox.value != 0;
        // Method 0 and 1 take the matte's alpha, anything above its luma.
        if (params[kParamMethod]->u.popup.value <= 1) {
            CompositeMatteAlpha(layer.data, output->data, layer.rowbytes, output->rowbytes, width, height, matteRow,
                                matteStride, reverse);
        } else {
            // Without the global table (a setup that did not get it), one
            // made here gives the same values.
            const uint8_t* table = LumaTableOf(out);
            uint8_t local[kLumaTableSize];
            if (table == nullptr) {
                BuildLumaTable(local);
                table = local;
            }
            CompositeMatteLuma(layer.data, output->data, layer.rowbytes, output->rowbytes, width, height, matteRow,
                               matteStride, table, reverse);
        }
        (void)in->utilCallbacks->disposeWorld(in->effectRef, &matte);
        return kErrNone;
    }

    // Pass-through.
    CopyPassThrough(layer.data, layer.rowbytes, output->data, output->rowbytes, width, height);
    return err;
}

}  // namespace vk
