// The options dialog: lets the user choose the matte image.
#pragma once

#include "hostlibs/tarnbase/host_utf16_string.h"
#include "module/host/contract.h"

namespace vk {

// Refreshes the stored path from the host's file registration, shows the
// host's file-open dialog and, when the user accepts a file, stores its path,
// marks the path parameter changed and registers the file under "Varnel".
// Always kErrNone; exceptions of the host libraries pass on, with everything
// made so far released.
int32_t DoDialog(InData* in, OutData* out, ParamDef** params);

// One filter text of the "Halden File Suite" (sizeSlot/textSlot name the
// first or the second pair of operations), in UTF-16; empty when the suite or
// an operation fails.
HostUtf16String FetchFilterText(InData* in, OutData* out, FilterTextSizeFn HaldenFileSuite2::*sizeSlot,
                                FilterTextFn HaldenFileSuite2::*textSlot);

// The host localizer's text for a "$$$/...=default" key.
HostUtf16String LocalizeKey(const char* key);

// Shown (result kErrNone) when a chosen or registered path cannot be stored in a PathBlock.
inline constexpr char kPathTooLongText[] = "The matte image path is longer than 259 bytes; it was not used.";
inline constexpr char kPathHasNulText[] = "The matte image path holds a NUL byte; it was not used.";

inline constexpr char kDialogCaptionKey[] =
    "$$$/Orrery/KVFilters/KVVarnelKey/kStrDialogCaption=Select a Matte Image";
inline constexpr unsigned long kDialogFlags = 4;
inline constexpr int32_t kDialogAccepted = 1;

}  // namespace vk
