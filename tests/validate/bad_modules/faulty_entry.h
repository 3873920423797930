// The project's own module with one deliberate fault each: the module's
// handlers, reached through an entry point of the fixture's own that adds the
// fault around them. The validator must fail every one of these and name
// the fault.
#pragma once

#include <new>

#include "module/dialog/do_dialog.h"
#include "module/entry/effect_main.h"
#include "module/lifecycle/global_setup.h"
#include "module/params/arbitrary_callback.h"
#include "module/params/params_setup.h"
#include "module/render/render.h"

namespace faulty {

inline int32_t Dispatch(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                        vk::EffectWorld* output, void* extra) {
    try {
        switch (command) {
            case vk::kCmdGlobalSetup: return vk::GlobalSetup(in, out);
            case vk::kCmdGlobalSetdown: return vk::GlobalSetdown(in, out);
            case vk::kCmdParamsSetup: return vk::ParamsSetup(in, out);
            case vk::kCmdDoDialog: return vk::DoDialog(in, out, params);
            case vk::kCmdRender: return vk::Render(in, out, params, output);
            case vk::kCmdArbitraryCallback: return vk::ArbitraryCallback(static_cast<vk::ArbCallbackRecord*>(extra));
            default: return vk::kErrNone;
        }
    } catch (const std::bad_alloc&) {
        return vk::kErrOutOfMemory;
    } catch (...) {
        return vk::kErrInternal;
    }
}

}  // namespace faulty
