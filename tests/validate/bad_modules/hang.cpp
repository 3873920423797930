// Fault: a render of a one-pixel layer never returns.
#include <chrono>
#include <thread>

#include "tests/validate/bad_modules/faulty_entry.h"

// Sleeps in one-second steps before Dispatch is ever reached, so the blocked thread uses almost no
// processor time, while other commands and larger layers go straight to the normal handlers.
extern "C" int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                              vk::EffectWorld* output, void* extra) {
    if (command == vk::kCmdRender) {
        const vk::EffectWorld& layer = params[vk::kParamInput]->u.layer;
        while (layer.width == 1 && layer.height == 1) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return faulty::Dispatch(command, in, out, params, output, extra);
}
