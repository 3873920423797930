/*
 * Takes in the parameter definitions a module registers, keeps the host's copies, and looks after
 * the blocks in which arbitrary-data values live. AddParam is a static callback that finds its
 * instance from the effect reference and fills two stores: held_, with the definition and its
 * copied texts, and values_, with the live record at that parameter's index. OnParamsSetupDone
 * then turns defaults into values, and the setters and getters reach their record by type through
 * IndexOf. Blocks go back through ArbDispose, so ReleaseParams has to run while the module can
 * still answer.
 */
#include "hostsim/services/parameters.h"

#include <cstring>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/arbitrary_data.h"

namespace hostsim {
namespace {

// Reads at most bound bytes, so a name that fills its whole field with no terminator is still read
// correctly. Null gives an empty string.
std::string TextOf(const char* text, size_t bound) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, bound));
}

// Longest text a definition's pointers may name; longer is taken as damaged.
constexpr size_t kMaxDefinitionText = 4096;

}  // namespace

Parameters::Parameters(Instance& owner) : owner_(owner) {
    for (int32_t i = 0; i < vk::kParamCount; ++i) pointers_[i] = &values_[i];
    // The value records point into held_'s strings: it never grows past this.
    held_.reserve(vk::kParamCount);
}

// Gives no block back to the module; ReleaseParams must have run before this.
Parameters::~Parameters() = default;

void Parameters::Install(vk::InData& in) {
    in.addParam = &Parameters::AddParam;
}

// Held indices start at 1, so -1 cannot be mistaken for a parameter.
int32_t Parameters::IndexOf(int32_t paramType) const {
    for (const HeldParam& param : held_)
        if (param.paramType == paramType) return param.index;
    return -1;
}

void Parameters::SetMethod(int32_t value) {
    if (const int32_t i = IndexOf(vk::kParamTypePopup); i >= 0) values_[i].u.popup.value = value;
}

void Parameters::SetReverse(int32_t value) {
    if (const int32_t i = IndexOf(vk::kParamTypeCheckbox); i >= 0) values_[i].u.checkbox.value = value;
}

int32_t Parameters::Method() const {
    const int32_t i = IndexOf(vk::kParamTypePopup);
    return i >= 0 ? values_[i].u.popup.value : 0;
}

int32_t Parameters::Reverse() const {
    const int32_t i = IndexOf(vk::kParamTypeCheckbox);
    return i >= 0 ? values_[i].u.checkbox.value : 0;
}

const HeldParam* Parameters::HeldAt(int32_t index) const {
    for (const HeldParam& param : held_)
        if (param.index == index) return &param;
    return nullptr;
}

// ---------------------------------------------------------------------------
// AddParam

int32_t Parameters::AddParam(vk::EffectRef effectRef, int32_t index, const vk::ParamDef* def) {
    Instance& instance = InstanceOf(effectRef, "AddParam");
    Parameters& self = instance.params();
    const auto args = [&] {
        Args out{ArgInt(index)};
        if (def != nullptr) {
            out.push_back(ArgInt(def->id));
            out.push_back(ArgInt(def->paramType));
            out.push_back(ArgText(TextOf(def->name, sizeof def->name).c_str()));
        }
        return out;
    };
    return Serve(instance, "AddParam", args, [&](ServiceCall& call) -> int32_t {
        // With no definition there is no default to take over, so this returns before refuse and
        // before any injected failure is looked at.
        if (def == nullptr) {
            ++instance.balance().misuse;
            return kErrBadParam;
        }
        // The default of an arbitrary-data parameter is handed over with the
        // definition: the host keeps it whatever it answers, and gives it back
        // through the module's dispose request.
        void* handedDefault = def->paramType == vk::kParamTypeArbitrary ? def->u.arb.defaultValue : nullptr;
        // Each refusal after this point has to go through here: it records the handed-over
        // default, so that ReleaseParams can dispose it, and counts it as held.
        auto refuse = [&](int32_t code) {
            if (handedDefault != nullptr) {
                self.refusedDefaults_.push_back(handedDefault);
                ++instance.balance().pathBlocks;
            }
            return code;
        };
        if (call.Fault()) return refuse(*call.Fault());
        if (call.ThrowInHost()) return refuse(vk::kErrOutOfMemory);
        if (index != -1) return refuse(kErrBadParam);
        // Index 0 belongs to the layer, so the first parameter added gets 1. If kParamCount were
        // 4, the third would get 3 and a fourth would be refused, which also keeps held_ within
        // its reserved capacity.
        const int32_t next = int32_t(self.held_.size()) + 1;
        if (next >= vk::kParamCount) return refuse(kErrParamsFull);

        HeldParam held;
        std::memcpy(held.definition.data(), def, sizeof(vk::ParamDef));
        std::memcpy(&held.record, def, sizeof(vk::ParamDef));
        held.index = next;
        held.paramType = def->paramType;
        held.name = TextOf(def->name, sizeof def->name);
        if (def->paramType == vk::kParamTypePopup) held.choiceNames = TextOf(def->u.popup.choiceNames, kMaxDefinitionText);
        if (def->paramType == vk::kParamTypeCheckbox) held.label = TextOf(def->u.checkbox.label, kMaxDefinitionText);
        held.defaultValue = handedDefault;
        if (handedDefault != nullptr) ++instance.balance().pathBlocks;
        self.held_.push_back(std::move(held));
        // The texts are pointed at only now, after the move into held_, because moving a short
        // string can change the address of its characters.
        const HeldParam& kept = self.held_.back();

        // The value record starts as the definition, with the host's own copies
        // of the texts and no change flags.
        vk::ParamDef& value = self.values_[next];
        std::memcpy(&value, def, sizeof value);
        value.changeFlags = 0;
        if (kept.paramType == vk::kParamTypePopup) value.u.popup.choiceNames = kept.choiceNames.c_str();
        if (kept.paramType == vk::kParamTypeCheckbox) value.u.checkbox.label = kept.label.c_str();
        // There is no current value until OnParamsSetupDone copies the default; until then
        // MattePath gives "" and SetMattePath throws.
        if (kept.paramType == vk::kParamTypeArbitrary) value.u.arb.value = nullptr;
        return vk::kErrNone;
    });
}

void Parameters::OnParamsSetupDone(int32_t result) {
    if (result != vk::kErrNone) return;
    for (const HeldParam& param : held_) {
        if (param.paramType != vk::kParamTypeArbitrary || param.defaultValue == nullptr) continue;
        vk::ParamDef& value = values_[param.index];
        // A value already present is kept, so a repeated call does not overwrite and lose its
        // block.
        if (value.u.arb.value != nullptr) continue;
        void* copy = nullptr;
        // If the copy fails the value stays null, and the default is still held for ReleaseParams.
        if (owner_.arb().ArbCopy(param.defaultValue, &copy) == vk::kErrNone) value.u.arb.value = copy;
    }
}

// Clears the holder before the module is called, so a second release finds null and the same block
// is not disposed twice.
void Parameters::DisposeHeld(void*& value) {
    if (value == nullptr) return;
    void* block = value;
    value = nullptr;
    owner_.arb().ArbDispose(block);
}

void Parameters::ReleaseParams() {
    for (HeldParam& param : held_) {
        if (param.paramType != vk::kParamTypeArbitrary) continue;
        DisposeHeld(values_[param.index].u.arb.value);
        DisposeHeld(param.defaultValue);
        // The record carried the same pointer as param.defaultValue, which has just been disposed;
        // clearing it leaves no dangling pointer in what the module is handed.
        values_[param.index].u.arb.defaultValue = nullptr;
    }
    for (void*& block : refusedDefaults_) DisposeHeld(block);
    refusedDefaults_.clear();
}

// ---------------------------------------------------------------------------
// Values for tests and the CLI

void Parameters::SetMattePath(const std::string& text) {
    const int32_t index = IndexOf(vk::kParamTypeArbitrary);
    auto* block = index >= 0 ? static_cast<char*>(values_[index].u.arb.value) : nullptr;
    if (block == nullptr) throw ParamsError("the path parameter holds no value");
    // The block also needs room for the terminator: with a block of 260 bytes, a text of 259 fits
    // and one of 260 is refused.
    if (text.size() >= vk::kPathBlockSize)
        throw ParamsError("a matte path holds at most " + std::to_string(vk::kPathBlockSize - 1) + " bytes, not " +
                          std::to_string(text.size()));
    // MattePath stops at the first NUL, so a text containing one would read back cut short.
    if (text.find('\0') != std::string::npos) throw ParamsError("a matte path cannot hold a NUL byte");
    std::memcpy(block, text.c_str(), text.size() + 1);
}

std::string Parameters::MattePath() const {
    const int32_t index = IndexOf(vk::kParamTypeArbitrary);
    const auto* block = index >= 0 ? static_cast<const char*>(values_[index].u.arb.value) : nullptr;
    return block == nullptr ? std::string() : std::string(block, strnlen(block, vk::kPathBlockSize));
}

void Parameters::AdoptMatteValue(void* value) {
    const int32_t index = IndexOf(vk::kParamTypeArbitrary);
    if (index < 0) {
        // Ownership passed to the host with the call, so the value is disposed even though there
        // is nowhere to put it.
        if (value != nullptr) owner_.arb().ArbDispose(value);
        throw ParamsError("the effect has no path parameter");
    }
    void*& current = values_[index].u.arb.value;
    // Adopting the block already held must change nothing; otherwise the next line would dispose
    // the very value being kept.
    if (current == value) return;
    DisposeHeld(current);
    current = value;
}

}  // namespace hostsim
