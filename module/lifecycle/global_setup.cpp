#include "module/lifecycle/global_setup.h"

#include "module/render/luma_table.h"
#include "module/support/global_block.h"
#include "module/support/held_suite.h"
#include "module/support/string_table.h"

namespace vk {
namespace {

inline constexpr char kSetupFailedText[] = "VarnelKey could not be initialized.";

// Tells a known host that the effect renders in BGRA only. A missing suite
// leaves the acquisition's message in out, and setup goes on.
void RegisterPixelFormat(InData* in, OutData* out) {
    const HeldSuite<PixelFormatSuite1> suite(in, out);
    if (!suite) return;
    (void)suite->clearPixelFormats(in->effectRef);
    (void)suite->addPixelFormat(in->effectRef, kPixelFormatBgra);
}

// Opening the table or getting the block failed: close what was opened and
// say so.
int32_t FailSetup(InData* in, OutData* out, StringTableRef ref, int32_t err) {
    if (ref != nullptr) (void)in->closeStringTable(&ref);
    out->outFlags |= kOutFlagShowMessage;
    (void)in->utilCallbacks->copyText(out->returnMessage, kSetupFailedText);
    return err;
}

}  // namespace

int32_t GlobalSetup(InData* in, OutData* out) {
    StringTableRef ref = StringTableDescriptorRef();
    if (const int32_t err = in->openStringTable(&ref, kStringTableTag); err != kErrNone) {
        return FailSetup(in, out, ref, err);
    }

    Handle blockHandle = in->utilCallbacks->newHandle(sizeof(GlobalBlock));
    if (blockHandle == nullptr) return FailSetup(in, out, ref, kErrOutOfMemory);

    GlobalBlock* block = BlockOf(blockHandle);
    block->lumaTable = nullptr;
    block->stringTable = nullptr;
    block->stringTable = ref;

    out->globalData = blockHandle;
    in->globalData = blockHandle;

    out->outFlags |= kOutFlagsGlobal;
    out->version = kModuleVersion;

    if (IsKnownHost(in->appId)) RegisterPixelFormat(in, out);

    // The block is dereferenced afresh: the host may have moved it.
    Handle lumaHandle = in->utilCallbacks->newHandle(kLumaTableSize);
    BlockOf(out->globalData)->lumaTable = lumaHandle;
    if (lumaHandle == nullptr) return kErrOutOfMemory;
    BuildLumaTable(static_cast<uint8_t*>(*lumaHandle));
    return kErrNone;
}

int32_t GlobalSetdown(InData* in, OutData* out) {
    if (in->globalData == nullptr) return kErrNone;
    if (Handle lumaHandle = BlockOf(in->globalData)->lumaTable; lumaHandle != nullptr) {
        (void)in->utilCallbacks->disposeHandle(lumaHandle);
    }
    StringTableRef table = BlockOf(in->globalData)->stringTable;
    (void)in->closeStringTable(&table);
    (void)in->utilCallbacks->disposeHandle(in->globalData);
    out->globalData = nullptr;
    in->globalData = nullptr;
    return kErrNone;
}

}  // namespace vk
