// Fault: render asks for the output's pixel format through a suite it never
// checks, and crashes when the host leaves the suite null.
#include "tests/validate/bad_modules/faulty_entry.h"

extern "C" int32_t EffectMain(int32_t command, vk::InData* in, vk::OutData* out, vk::ParamDef** params,
                              vk::EffectWorld* output, void* extra) {
    if (command == vk::kCmdRender && in->basicSuite != nullptr) {
        const void* suite = nullptr;
        (void)in->basicSuite->acquire(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &suite);
        uint32_t format = 0;
        (void)static_cast<const vk::PixelFormatSuite1*>(suite)->getWorldPixelFormat(output, &format);
        (void)in->basicSuite->release(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion);
    }
    return faulty::Dispatch(command, in, out, params, output, extra);
}
