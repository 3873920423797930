// Fault: every render takes a host handle and never gives it back.
#include "tests/validate/bad_modules/faulty_entry.h"

extern "C" int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                              vk::EffectWorld* output, void* extra) {
    if (command == vk::kCmdRender) (void)in->utilCallbacks->newHandle(64);
    return faulty::Dispatch(command, in, out, params, output, extra);
}
