#include "module/params/params_setup.h"

#include <cstring>
#include <new>

#include "module/support/global_block.h"
#include "module/support/string_table.h"
#include "module/support/module_heap.h"
#include "module/support/path_block.h"

namespace vk {
namespace {

inline constexpr char kPathParamName[] = "Varnel File Path";
inline constexpr char kEmptyLabel[] = "";
constexpr int16_t kPathArbId = 1;
constexpr int16_t kMethodChoices = 2;
constexpr int32_t kAppendParam = -1;

// The longest name the 32-byte name field holds with its terminator.
constexpr size_t kMaxNameBytes = sizeof(ParamDef::name) - 1;

// A row's text in the user's language, copied at once. A host that gives no
// text gets the row's own default.
HeapText CopyRow(InData* in, int32_t row) {
    const GlobalBlock* block = BlockOf(in->globalData);
    const char* text = nullptr;
    if (block != nullptr) text = in->getTableString(block->stringTable, row, 0, 0);
    return CopyToHeap(text != nullptr ? text : StringTableDefaultText(row));
}

// Cuts a text in place to what the name field holds, never inside a UTF-8
// sequence: the cut goes back to the start of the sequence it would split.
void CutToName(char* text) {
    if (std::strlen(text) <= kMaxNameBytes) return;
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text[cut] = '\0';
}

void Clear(ParamDef& def) { std::memset(&def, 0, sizeof def); }

int32_t AddParam(InData* in, const ParamDef& def) { return in->addParam(in->effectRef, kAppendParam, &def); }

int32_t DefineParams(InData* in, OutData* out) {
    ParamDef def;

    // The default path goes to the host with the definition; the host holds
    // it from then on, also when it refuses the parameter.
    PathBlock* defaultPath = NewPathBlock();
    Clear(def);
    def.id = kParamMattePath;
    def.paramType = kParamTypeArbitrary;
    def.uiFlags = kPathParamUiFlags;
    (void)in->utilCallbacks->copyText(def.name, kPathParamName);
    def.u.arb.arbId = kPathArbId;
    def.u.arb.defaultValue = defaultPath;
    def.u.arb.value = nullptr;
    def.u.arb.refcon = kPathParamRefcon;
    if (const int32_t err = AddParam(in, def); err != kErrNone) return err;

    Clear(def);
    HeapText methodName = CopyRow(in, kStrRowMethodLabel);
    HeapText methodChoices = CopyRow(in, kStrRowMethodPopup);
    CutToName(methodName.get());
    def.id = kParamMethod;
    def.paramType = kParamTypePopup;
    (void)in->utilCallbacks->copyText(def.name, methodName.get());
    def.u.popup.value = 0;
    def.u.popup.numChoices = kMethodChoices;
    def.u.popup.defaultValue = 0;
    def.u.popup.choiceNames = methodChoices.get();
    if (const int32_t err = AddParam(in, def); err != kErrNone) return err;

    Clear(def);
    HeapText reverseName = CopyRow(in, kStrRowReverseLabel);
    CutToName(reverseName.get());
    def.id = kParamReverse;
    def.paramType = kParamTypeCheckbox;
    (void)in->utilCallbacks->copyText(def.name, reverseName.get());
    def.u.checkbox.value = 0;
    def.u.checkbox.defaultValue = 0;
    def.u.checkbox.label = kEmptyLabel;
    if (const int32_t err = AddParam(in, def); err != kErrNone) return err;

    out->numParams = kParamCount;
    return kErrNone;
}

}  // namespace

// A refused allocation ends setup with kErrOutOfMemory; the text copies made
// so far are released on the way out.
int32_t ParamsSetup(InData* in, OutData* out) {
    try {
        return DefineParams(in, out);
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
}

}  // namespace vk
