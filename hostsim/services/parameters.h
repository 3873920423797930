// Parameters as the host keeps them (AddParam), and their values.
//
// The life of an effect's parameters in this host:
//   - AddParam copies each definition (the exact 176 bytes are kept for
//     tests) and fills the value record of the next index from it. The
//     texts a definition points at (choice names, label) are copied too.
//   - For an arbitrary-data parameter the host takes the default value it
//     is handed, and when parameter set-up has succeeded it makes the
//     instance's own value from that default through the module's copy
//     request (OnParamsSetupDone, called by Instance::Call).
//   - Every value the host holds is given back through the module's dispose
//     request in ReleaseParams(), which Instance's destructor also calls;
//     the module must still be loaded then. balance().pathBlocks counts
//     the values held.
// The host learns which parameter is which from their types: the matte path
// is the first arbitrary-data parameter, the method the first popup, reverse
// the first checkbox.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/core/error.h"
#include "module/host/contract.h"

namespace hostsim {

class Instance;

// A fault in what the host was asked to do with a value (a text too long for
// the path value...); what() is one line.
class ParamsError : public Error {
public:
    explicit ParamsError(const std::string& message) : Error(ErrorKind::Usage, message) {}
};

constexpr int32_t kErrParamsFull = 0x5041;  // AddParam: no room for another parameter
constexpr int32_t kErrBadParam = 0x5042;    // AddParam: no definition, or an index other than -1

// One parameter as the host holds it, after AddParam.
struct HeldParam {
    std::array<uint8_t, sizeof(vk::ParamDef)> definition{};  // the bytes AddParam saw
    vk::ParamDef record{};                                   // the same, as a record
    int32_t index = 0;            // its index in params (1, 2, 3)
    int32_t paramType = 0;
    std::string name;
    std::string choiceNames;      // popup: the text the choice-names pointer named
    std::string label;            // checkbox: the label text
    void* defaultValue = nullptr; // arbitrary data: the default the module handed over (host-owned)

    const vk::ParamDef& Definition() const { return record; }
};

class Parameters {
public:
    explicit Parameters(Instance& owner);
    ~Parameters();
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    // Sets AddParam in InData.
    void Install(vk::InData& in);

    // The value records handed to the module in params (the layer first).
    vk::ParamDef** Array() { return pointers_; }
    vk::ParamDef& Value(int32_t index) { return values_[index]; }

    // The parameters added so far, in the order of AddParam.
    const std::vector<HeldParam>& Held() const { return held_; }
    // The held parameter at a params index, or null.
    const HeldParam* HeldAt(int32_t index) const;
    // The params index of the first parameter of a type the module added, -1 when none.
    int32_t IndexOf(int32_t paramType) const;
    // Called by Instance::Call after parameter set-up returned: makes each
    // arbitrary-data value from its default through the module's copy
    // request when set-up succeeded.
    void OnParamsSetupDone(int32_t result);
    // Disposes every value the host holds (current values and defaults)
    // through the module's dispose request. Safe to call more than once.
    void ReleaseParams();

    // --- the values -----------------------------------------------------------------
    // Writes text into the held path value. Throws ParamsError when there is
    // no value or the text does not fit 259 bytes.
    void SetMattePath(const std::string& text);
    // The text in the held path value, "" when there is none.
    std::string MattePath() const;
    // Replaces the path parameter's current value by one the module made
    // (the old one is disposed through the module). Takes ownership.
    void AdoptMatteValue(void* value);
    // The method popup and the reverse checkbox. Setting before they exist
    // does nothing; reading gives 0.
    void SetMethod(int32_t value);
    void SetReverse(int32_t value);
    int32_t Method() const;
    int32_t Reverse() const;

private:
    static int32_t AddParam(vk::EffectRef effectRef, int32_t index, const vk::ParamDef* def);
    void DisposeHeld(void*& value);

    Instance& owner_;
    vk::ParamDef values_[vk::kParamCount]{};
    vk::ParamDef* pointers_[vk::kParamCount]{};
    std::vector<HeldParam> held_;
    std::vector<void*> refusedDefaults_;  // defaults handed with a definition AddParam refused
};

}  // namespace hostsim
