// String tables, parameters as the host keeps them, arbitrary-data requests
// from the host's side, and translation catalogues.
//
// The life of an effect's parameters in this host:
//   - AddParam copies each definition (the exact 176 bytes are kept for
//     tests) and fills the value record of the next index from it. The
//     texts a definition points at (choice names, label) are copied too.
//   - For the path parameter the host takes the default PathBlock it is
//     handed, and when parameter setup has succeeded it makes the
//     instance's own value from that default through the module's copy
//     request (OnParamsSetupDone, called by Instance::Call).
//   - Every value the host holds is given back through the module's dispose
//     request in ReleaseParams(), which Instance's destructor also calls;
//     the module must still be loaded then. balance().pathBlocks counts
//     the values held.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostsim/core/error.h"
#include "module/host/contract.h"

namespace hostsim {

class Instance;

// A fault in what the host was asked to do (a text too long for the path
// block, a bad catalogue file...); what() is one line.
class ParamsError : public Error {
public:
    explicit ParamsError(const std::string& message) : Error(ErrorKind::Usage, message) {}
};

// Codes this host answers with.
constexpr int32_t kErrBadStringTable = 0x5354;  // OpenStringTable: the descriptor or a row is malformed
constexpr int32_t kErrParamsFull = 0x5041;      // AddParam: no room for another parameter
constexpr int32_t kErrBadParam = 0x5042;        // AddParam: no definition, or an index other than -1

// One row of a string table as the host read it at OpenStringTable.
struct StringRow {
    std::string key;          // the whole key text
    std::string id;           // last path segment before '='
    std::string defaultText;  // after '='
};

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

class ParamsArea {
public:
    explicit ParamsArea(Instance& owner);
    ~ParamsArea();
    ParamsArea(const ParamsArea&) = delete;
    ParamsArea& operator=(const ParamsArea&) = delete;

    // Sets this area's callbacks in InData (AddParam and the string-table ones).
    void Install(vk::InData& in);

    // The value records handed to the module in params, indexed kParamInput..kParamReverse.
    vk::ParamDef** Array() { return pointers_; }
    vk::ParamDef& Value(int32_t index) { return values_[index]; }

    // --- parameters as held ---------------------------------------------------
    // The parameters added so far, in the order of AddParam.
    const std::vector<HeldParam>& Held() const { return held_; }
    // The held parameter at a params index, or null.
    const HeldParam* HeldAt(int32_t index) const;
    // Called by Instance::Call after parameter setup returned: makes the path
    // parameter's value from its default through the module's copy request
    // when setup succeeded.
    void OnParamsSetupDone(int32_t result);
    // Disposes every value the host holds (current values and defaults)
    // through the module's dispose request. Safe to call more than once.
    void ReleaseParams();

    // --- the path parameter's value, and the other values, for tests and the CLI
    // Writes text into the held PathBlock. Throws ParamsError when there is no
    // block or the text does not fit 259 bytes.
    void SetMattePath(const std::string& text);
    // The text in the held PathBlock, "" when there is none.
    std::string MattePath() const;
    // Replaces the path parameter's current value by one the module made
    // (the old one is disposed through the module). Takes ownership.
    void AdoptMatteValue(void* value);
    // The method popup and the reverse checkbox: the first popup and the
    // first checkbox the module added. Setting before they exist does nothing;
    // reading gives 0.
    void SetMethod(int32_t value);
    void SetReverse(int32_t value);
    int32_t Method() const;
    int32_t Reverse() const;
    // The params index of the first parameter of a type the module added, -1 when none.
    int32_t IndexOf(int32_t paramType) const;

    // --- arbitrary-data requests, from the host's side -------------------------
    // Each sends kCmdArbitraryCallback with the path parameter's refcon (the
    // one its definition gave, kPathParamRefcon before setup). Values the
    // module hands out through new, copy and unflatten are counted in
    // balance().pathBlocks until disposed through ArbDispose.
    int32_t ArbNew(void** value);
    int32_t ArbDispose(void* value);
    int32_t ArbCopy(const void* source, void** copy);
    int32_t ArbFlatSize(uint32_t* size);
    int32_t ArbFlatten(const void* value, uint32_t size, void* buffer);
    int32_t ArbUnflatten(uint32_t size, const void* bytes, void** value);
    // Any request, as given (no counting): for foreign refcons and odd selectors.
    int32_t ArbRequest(int32_t selector, uint64_t refcon, vk::ArbOperand first, vk::ArbOperand second,
                       vk::ArbOperand third);

    // --- string tables ----------------------------------------------------------
    // The rows of the table the module opened last (kept after it is closed).
    const std::vector<StringRow>& TableRows() const { return lastRows_; }
    // Tables opened and not yet closed.
    int64_t OpenTables() const { return int64_t(tables_.size()); }
    // When OpenStringTable is made to fail (faults "OpenStringTable"), it
    // leaves the module's reference as it was, or sets it to null with this.
    bool nullRefOnOpenFailure = false;

    // --- translation catalogues -------------------------------------------------
    // Reads a catalogue (file named in UTF-8): a JSON object of id -> text. Throws ParamsError
    // naming the file and the fault; the catalogue in use stays then.
    void LoadCatalogue(const std::string& path);
    void SetCatalogue(std::map<std::string, std::string> catalogue) { catalogue_ = std::move(catalogue); }
    void ClearCatalogue() { catalogue_.clear(); }
    const std::map<std::string, std::string>& Catalogue() const { return catalogue_; }

private:
    struct OpenTable {
        std::vector<StringRow> rows;
    };

    static int32_t AddParam(vk::EffectRef effectRef, int32_t index, const vk::ParamDef* def);
    static int32_t OpenStringTable(vk::StringTableRef* ref, int32_t tag);
    static const char* GetTableString(vk::StringTableRef table, int32_t row, int32_t zero1, int32_t zero2);
    static int32_t CloseStringTable(vk::StringTableRef* ref);

    uint64_t PathRefcon() const;
    int32_t Request(vk::ArbCallbackRecord& record);
    void DisposeHeld(void*& value);

    Instance& owner_;
    vk::ParamDef values_[vk::kParamCount]{};
    vk::ParamDef* pointers_[vk::kParamCount]{};
    std::vector<HeldParam> held_;
    std::map<const void*, std::unique_ptr<OpenTable>> tables_;
    std::vector<StringRow> lastRows_;
    std::vector<const void*> failedRefs_;  // what a failed OpenStringTable left in the reference
    std::vector<void*> refusedDefaults_;   // defaults handed with a definition AddParam refused
    std::map<std::string, std::string> catalogue_;
};

}  // namespace hostsim
