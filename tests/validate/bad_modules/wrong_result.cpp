// Fault: a render whose output is in another pixel format copies the layer
// through as it should, but answers success instead of the error.
#include "tests/validate/bad_modules/faulty_entry.h"

extern "C" int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                              vk::EffectWorld* output, void* extra) {
    const int32_t result = faulty::Dispatch(command, in, out, params, output, extra);
    return result == vk::kErrWrongPixelFormat ? vk::kErrNone : result;
}
