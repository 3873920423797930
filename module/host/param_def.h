// ParamDef: a parameter's definition, or its current value, 176 bytes.
#pragma once

#include "module/host/basic_types.h"
#include "module/host/world.h"

namespace vk {

// Value area of an arbitrary-data parameter.
struct ArbitraryValue {
    int16_t arbId;               // 0x38
    int16_t zero;                // 0x3A
    uint8_t hostReserved0[4];
    void* defaultValue;          // 0x40, a PathBlock
    void* value;                 // 0x48, the current PathBlock, may be null
    uint64_t refcon;             // 0x50
};

// Value area of a popup.
struct PopupValue {
    int32_t value;               // 0x38, the chosen entry, the first being 1
    int16_t numChoices;          // 0x3C
    int16_t defaultValue;        // 0x3E
    const char* choiceNames;     // 0x40, names separated by '|'
};

// Value area of a checkbox.
struct CheckboxValue {
    int32_t value;               // 0x38, non-zero when ticked
    uint8_t defaultValue;        // 0x3C
    uint8_t hostReserved0[3];
    const char* label;           // 0x40
};

struct ParamDef {
    union {
        int32_t id;              // 0x00 in a definition
        int32_t changeFlags;     // 0x00 in a value record
    };
    uint32_t uiFlags;            // 0x04
    int16_t uiWidth;             // 0x08
    int16_t uiHeight;            // 0x0A
    int32_t paramType;           // 0x0C
    char name[32];               // 0x10
    int32_t flags;               // 0x30
    uint8_t hostReserved0[4];
    union {                      // 0x38, by type
        EffectWorld layer;       // the input layer, kParamInput
        ArbitraryValue arb;
        PopupValue popup;
        CheckboxValue checkbox;
        uint8_t raw[120];
    } u;
};
static_assert(sizeof(ParamDef) == 176);
static_assert(offsetof(ParamDef, id) == 0x00);
static_assert(offsetof(ParamDef, changeFlags) == 0x00);
static_assert(offsetof(ParamDef, uiFlags) == 0x04);
static_assert(offsetof(ParamDef, uiWidth) == 0x08);
static_assert(offsetof(ParamDef, uiHeight) == 0x0A);
static_assert(offsetof(ParamDef, paramType) == 0x0C);
static_assert(offsetof(ParamDef, name) == 0x10);
static_assert(offsetof(ParamDef, flags) == 0x30);
static_assert(offsetof(ParamDef, u) == 0x38);
static_assert(offsetof(ParamDef, u.layer.data) == 0x50);
static_assert(offsetof(ParamDef, u.layer.rowbytes) == 0x58);
static_assert(offsetof(ParamDef, u.layer.width) == 0x5C);
static_assert(offsetof(ParamDef, u.layer.height) == 0x60);
static_assert(offsetof(ParamDef, u.arb.arbId) == 0x38);
static_assert(offsetof(ParamDef, u.arb.zero) == 0x3A);
static_assert(offsetof(ParamDef, u.arb.defaultValue) == 0x40);
static_assert(offsetof(ParamDef, u.arb.value) == 0x48);
static_assert(offsetof(ParamDef, u.arb.refcon) == 0x50);
static_assert(offsetof(ParamDef, u.popup.value) == 0x38);
static_assert(offsetof(ParamDef, u.popup.numChoices) == 0x3C);
static_assert(offsetof(ParamDef, u.popup.defaultValue) == 0x3E);
static_assert(offsetof(ParamDef, u.popup.choiceNames) == 0x40);
static_assert(offsetof(ParamDef, u.checkbox.value) == 0x38);
static_assert(offsetof(ParamDef, u.checkbox.defaultValue) == 0x3C);
static_assert(offsetof(ParamDef, u.checkbox.label) == 0x40);

}  // namespace vk
