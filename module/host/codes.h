// Every numeric code the module sends to the host or tests. All 32-bit.
#pragma once

#include "module/host/basic_types.h"

namespace vk {

// Commands.
constexpr int32_t kCmdGlobalSetup = 1;
constexpr int32_t kCmdGlobalSetdown = 3;
constexpr int32_t kCmdParamsSetup = 4;
constexpr int32_t kCmdDoDialog = 9;
constexpr int32_t kCmdRender = 11;
constexpr int32_t kCmdArbitraryCallback = 22;

// Arbitrary-data selectors.
constexpr int32_t kArbNew = 0;
constexpr int32_t kArbDispose = 1;
constexpr int32_t kArbCopy = 2;
constexpr int32_t kArbFlatSize = 3;
constexpr int32_t kArbFlatten = 4;
constexpr int32_t kArbUnflatten = 5;

// Error codes.
constexpr int32_t kErrNone = 0;
constexpr int32_t kErrOutOfMemory = 4;
constexpr int32_t kErrWrongArbParam = 512;
constexpr int32_t kErrWrongPixelFormat = 514;
constexpr int32_t kErrSuiteUnavailable = 516;
// Returned by EffectMain when an unexpected exception reaches it; the host
// never sees the exception itself. Not one of the host's own codes.
constexpr int32_t kErrInternal = 0x564B;  // 'VK'

// Out flags.
constexpr uint32_t kOutFlagsGlobal = 0xE0;
constexpr uint32_t kOutFlagShowMessage = 0x100;

// Change flags of a parameter value record.
constexpr int32_t kChangeFlagChanged = 1;

// Parameter types.
constexpr int32_t kParamTypeCheckbox = 4;
constexpr int32_t kParamTypePopup = 7;
constexpr int32_t kParamTypeArbitrary = 11;

// The path parameter.
constexpr uint32_t kPathParamUiFlags = 8;
constexpr uint64_t kPathParamRefcon = 1;

// Parameter indices in the params array; also the parameters' ids.
constexpr int32_t kParamInput = 0;
constexpr int32_t kParamMattePath = 1;
constexpr int32_t kParamMethod = 2;
constexpr int32_t kParamReverse = 3;
constexpr int32_t kParamCount = 4;

// Tag passed to OpenStringTable.
constexpr int32_t kStringTableTag = 4321;

// Pixel formats: the four bytes in memory, lowest address first, spell
// "bgra" and "badf".
constexpr uint32_t kPixelFormatBgra = 0x61726762;
constexpr uint32_t kPixelFormatUnset = 0x66646162;

// The module's version, reported at global setup and in the registration list.
constexpr uint32_t kModuleVersion = 0x80000;

// Host applications in which the module registers and tests its pixel format.
constexpr uint32_t kAppIdHlDn = FourCc("HlDn");
constexpr uint32_t kAppIdHHdn = FourCc("HHdn");

constexpr bool IsKnownHost(uint32_t appId) { return appId == kAppIdHlDn || appId == kAppIdHHdn; }

// A path block: 259 bytes of 8-bit text and its terminator.
constexpr uint32_t kPathBlockSize = 260;

}  // namespace vk
