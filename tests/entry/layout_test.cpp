// The host records and codes checked against the documented layout, written
// out here independently of the headers' own assertions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "module/host/contract.h"

namespace {

// Compares the offsets, sizes and constants the compiler derives from the contract header with
// numbers written out by hand. Macros turn each entry into a table row holding a printable name,
// the actual value and the documented one, and a loop per table checks the rows. The checks are
// EXPECTs, so one run reports each mismatch by name instead of stopping at the first. Codes whose
// byte order matters are also checked as they lie in memory.
struct Field {
    const char* name;
    size_t actual;
    size_t documented;
};

// The name is built by joining string literals, so VK_FIELD(InData, addParam, 0x10) yields
// "InData.addParam". The member may be a nested path such as u.layer.data; its offset still counts
// from the start of the outer record, not from the union.
#define VK_FIELD(type, member, offset) Field{#type "." #member, offsetof(vk::type, member), offset}
// Offsets alone would not notice a record that grew or shrank after its last listed member; the
// size does.
#define VK_SIZE(type, size) Field{"sizeof " #type, sizeof(vk::type), size}

TEST(Layout, RecordsAtTheirDocumentedOffsets) {
    // The arb, popup and checkbox arms share the union's start at 0x38, so equal offsets among
    // them are expected. The layer numbers agree with an EffectWorld placed there: data is 0x38 +
    // 0x18 = 0x50, and the record ends at 56 + 120 = 176. Suite entries lie 8 bytes apart, so the
    // table holds for 64-bit pointers only.
    const Field fields[] = {
        VK_FIELD(InData, addParam, 0x10),        VK_FIELD(InData, openStringTable, 0x60),
        VK_FIELD(InData, getTableString, 0x68),  VK_FIELD(InData, closeStringTable, 0x70),
        VK_FIELD(InData, utilCallbacks, 0xB0),   VK_FIELD(InData, effectRef, 0xB8),
        VK_FIELD(InData, appId, 0xCC),           VK_FIELD(InData, downsampleX, 0x11C),
        VK_FIELD(InData, downsampleY, 0x124),    VK_FIELD(InData, pixelAspectRatio, 0x12C),
        VK_FIELD(InData, globalData, 0x138),     VK_FIELD(InData, basicSuite, 0x180),
        VK_FIELD(OutData, version, 0x00),        VK_FIELD(OutData, globalData, 0x28),
        VK_FIELD(OutData, numParams, 0x30),      VK_FIELD(OutData, outFlags, 0x60),
        VK_FIELD(OutData, returnMessage, 0x64),
        VK_SIZE(ParamDef, 176),
        VK_FIELD(ParamDef, id, 0x00),            VK_FIELD(ParamDef, uiFlags, 0x04),
        VK_FIELD(ParamDef, uiWidth, 0x08),       VK_FIELD(ParamDef, uiHeight, 0x0A),
        VK_FIELD(ParamDef, paramType, 0x0C),     VK_FIELD(ParamDef, name, 0x10),
        VK_FIELD(ParamDef, flags, 0x30),
        VK_FIELD(ParamDef, u.layer.data, 0x50),  VK_FIELD(ParamDef, u.layer.rowbytes, 0x58),
        VK_FIELD(ParamDef, u.layer.width, 0x5C), VK_FIELD(ParamDef, u.layer.height, 0x60),
        VK_FIELD(ParamDef, u.arb.arbId, 0x38),   VK_FIELD(ParamDef, u.arb.zero, 0x3A),
        VK_FIELD(ParamDef, u.arb.defaultValue, 0x40),
        VK_FIELD(ParamDef, u.arb.value, 0x48),   VK_FIELD(ParamDef, u.arb.refcon, 0x50),
        VK_FIELD(ParamDef, u.popup.value, 0x38), VK_FIELD(ParamDef, u.popup.numChoices, 0x3C),
        VK_FIELD(ParamDef, u.popup.defaultValue, 0x3E), VK_FIELD(ParamDef, u.popup.choiceNames, 0x40),
        VK_FIELD(ParamDef, u.checkbox.value, 0x38), VK_FIELD(ParamDef, u.checkbox.defaultValue, 0x3C),
        VK_FIELD(ParamDef, u.checkbox.label, 0x40),
        VK_SIZE(EffectWorld, 120),
        VK_FIELD(EffectWorld, data, 0x18),       VK_FIELD(EffectWorld, rowbytes, 0x20),
        VK_FIELD(EffectWorld, width, 0x24),      VK_FIELD(EffectWorld, height, 0x28),
        VK_FIELD(EffectWorld, parNum, 0x58),     VK_FIELD(EffectWorld, parDen, 0x5C),
        VK_FIELD(ArbCallbackRecord, selector, 0x00), VK_FIELD(ArbCallbackRecord, refcon, 0x08),
        VK_FIELD(ArbCallbackRecord, first, 0x10),    VK_FIELD(ArbCallbackRecord, second, 0x18),
        VK_FIELD(ArbCallbackRecord, third, 0x20),
        VK_FIELD(Rect, left, 0),                 VK_FIELD(Rect, top, 4),
        VK_FIELD(Rect, right, 8),                VK_FIELD(Rect, bottom, 12),
        VK_FIELD(UtilCallbacks, copyWorld, 0x40),    VK_FIELD(UtilCallbacks, fillWorld, 0x48),
        VK_FIELD(UtilCallbacks, newWorld, 0x70),     VK_FIELD(UtilCallbacks, disposeWorld, 0x78),
        VK_FIELD(UtilCallbacks, newHandle, 0xA0),    VK_FIELD(UtilCallbacks, disposeHandle, 0xB8),
        VK_FIELD(UtilCallbacks, formatText, 0x148),  VK_FIELD(UtilCallbacks, copyText, 0x150),
        VK_FIELD(BasicSuite, acquire, 0),            VK_FIELD(BasicSuite, release, 8),
        VK_FIELD(PixelFormatSuite1, addPixelFormat, 0), VK_FIELD(PixelFormatSuite1, clearPixelFormats, 8),
        VK_FIELD(PixelFormatSuite1, getWorldPixelFormat, 32),
        VK_FIELD(MediaRenderingSuite1, renderFileToWorld, 0), VK_FIELD(MediaRenderingSuite1, getFileFrameInfo, 8),
        VK_FIELD(FileRegistrationSuite1, registerFile, 0), VK_FIELD(FileRegistrationSuite1, getRegisteredPath, 8),
        VK_FIELD(HaldenFileSuite2, getFirstFilterTextSize, 0), VK_FIELD(HaldenFileSuite2, getFirstFilterText, 8),
        VK_FIELD(HaldenFileSuite2, getSecondFilterTextSize, 16), VK_FIELD(HaldenFileSuite2, getSecondFilterText, 24),
    };
    for (const Field& f : fields) EXPECT_EQ(f.actual, f.documented) << f.name;
    // The longest module text and its NUL fit the message buffer.
    EXPECT_GE(sizeof(vk::OutData::returnMessage), sizeof "VarnelKey could not be initialized.");
}

// Returns the code's four bytes in memory order. The explicit length is needed because the array
// has no NUL.
std::string BytesOf(uint32_t code) {
    char bytes[4];
    std::memcpy(bytes, &code, sizeof bytes);
    return std::string(bytes, sizeof bytes);
}

TEST(Layout, CodesAndTheirByteOrder) {
    // These read forwards in memory, so on a little-endian machine 'b' is the lowest byte of the
    // integer.
    EXPECT_EQ(BytesOf(vk::kPixelFormatBgra), "bgra");
    EXPECT_EQ(BytesOf(vk::kPixelFormatUnset), "badf");
    // Compared as integers because their bytes lie the other way round: BytesOf would give "nDlH"
    // for this one on a little-endian machine.
    EXPECT_EQ(vk::kAppIdHlDn, 0x486C446Eu);  // first character most significant
    EXPECT_EQ(vk::kAppIdHHdn, 0x4848646Eu);
    struct Code {
        const char* name;
        // Wide enough for signed and unsigned 32-bit codes alike, so no value changes sign on the
        // way into the table.
        long long actual;
        long long documented;
    };
// The cast lets constants of different integer types share one table; without it, brace
// initialization could reject a narrowing conversion.
#define VK_CODE(name, value) Code{#name, static_cast<long long>(vk::name), value}
    const Code codes[] = {
        VK_CODE(kCmdGlobalSetup, 1), VK_CODE(kCmdGlobalSetdown, 3), VK_CODE(kCmdParamsSetup, 4),
        VK_CODE(kCmdDoDialog, 9), VK_CODE(kCmdRender, 11), VK_CODE(kCmdArbitraryCallback, 22),
        VK_CODE(kArbNew, 0), VK_CODE(kArbDispose, 1), VK_CODE(kArbCopy, 2),
        VK_CODE(kArbFlatSize, 3), VK_CODE(kArbFlatten, 4), VK_CODE(kArbUnflatten, 5),
        VK_CODE(kErrNone, 0), VK_CODE(kErrOutOfMemory, 4), VK_CODE(kErrWrongArbParam, 512),
        VK_CODE(kErrWrongPixelFormat, 514), VK_CODE(kErrSuiteUnavailable, 516), VK_CODE(kOutFlagsGlobal, 0xE0),
        VK_CODE(kOutFlagShowMessage, 0x100), VK_CODE(kChangeFlagChanged, 1), VK_CODE(kParamTypeCheckbox, 4),
        VK_CODE(kParamTypePopup, 7), VK_CODE(kParamTypeArbitrary, 11), VK_CODE(kPathParamUiFlags, 8),
        VK_CODE(kPathParamRefcon, 1), VK_CODE(kParamInput, 0), VK_CODE(kParamMattePath, 1),
        VK_CODE(kParamMethod, 2), VK_CODE(kParamReverse, 3), VK_CODE(kStringTableTag, 4321),
        VK_CODE(kModuleVersion, 0x80000),
    };
    for (const Code& c : codes) EXPECT_EQ(c.actual, c.documented) << c.name;
}

}  // namespace
