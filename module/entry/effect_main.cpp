/*
 * Routes a host command to its handler and turns what the handler returns or throws into one
 * int32_t code for the host. Nothing here keeps state between calls, and each handler gets just
 * the arguments its command uses: output goes to Render alone, extra to ArbitraryCallback alone.
 */
#include "module/entry/effect_main.h"

#include <new>

#include "module/dialog/do_dialog.h"
#include "module/lifecycle/global_setup.h"
#include "module/params/arbitrary_callback.h"
#include "module/params/params_setup.h"
#include "module/render/render.h"

namespace vk {
namespace {

int32_t Dispatch(int32_t command, InData* in, OutData* out, ParamDef** params, EffectWorld* output, void* extra) {
    switch (command) {
        case kCmdGlobalSetup:
            return GlobalSetup(in, out);
        case kCmdGlobalSetdown:
            return GlobalSetdown(in, out);
        case kCmdParamsSetup:
            return ParamsSetup(in, out);
        case kCmdDoDialog:
            return DoDialog(in, out, params);
        case kCmdRender:
            return Render(in, out, params, output);
        case kCmdArbitraryCallback:
            // The cast is unchecked, so with this command extra must point to an
            // ArbCallbackRecord.
            return ArbitraryCallback(static_cast<ArbCallbackRecord*>(extra));
        default:
            // A command without a case above counts as success, with out and output left
            // untouched.
            return kErrNone;
    }
}

}  // namespace
}  // namespace vk

// No exception may reach the host: an allocation failure becomes kErrOutOfMemory,
// anything else kErrInternal. Handlers release what they hold on the way out.
extern "C" int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                              vk::EffectWorld* output, void* extra) {
    try {
        return vk::Dispatch(command, in, out, params, output, extra);
    } catch (const std::bad_alloc&) {
        return vk::kErrOutOfMemory;
    } catch (...) {
        return vk::kErrInternal;
    }
}
