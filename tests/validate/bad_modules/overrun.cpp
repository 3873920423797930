// Fault: after keying a frame, render writes one pixel past the end of the
// output's last row.
#include <cstring>

#include "tests/validate/bad_modules/faulty_entry.h"

extern "C" int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                              vk::EffectWorld* output, void* extra) {
    const int32_t result = faulty::Dispatch(command, in, out, params, output, extra);
    if (command == vk::kCmdRender && result == vk::kErrNone) {
        const vk::EffectWorld& layer = params[vk::kParamInput]->u.layer;
        if (layer.height > 0) {
            uint8_t* end = output->data + int64_t(layer.height - 1) * output->rowbytes + int64_t(layer.width) * 4;
            std::memset(end, 0xEE, 4);
        }
    }
    return result;
}
