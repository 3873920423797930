/*
 * Keeps the host's copies of an effect's parameters and serves its text lookups, recording each
 * module call in the instance's journal and checking it for an injected fault. AddParam fills
 * held_ and values_. Once setup has succeeded, OnParamsSetupDone asks the module to copy the
 * default path block into the live value, and ReleaseParams later hands both back. The Arb methods
 * send their requests through Request, and balance().pathBlocks goes up and down with the blocks
 * held. String tables run separately: an open parses rows into tables_, lookups prefer catalogue_
 * over a row's default text, and a close erases the entry.
 */
#include "hostsim/params/params_area.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "nlohmann/json.hpp"

namespace hostsim {
namespace {

// The string table as the module lays it out for the host: a descriptor
// naming an array of rows, the last one a terminator.
struct TableDescriptorLayout {
    // Read by memcpy from the module's memory, so field order and widths are part of the contract.
    const char* name;
    uint64_t rowCount;
    const void* rows;
    uint64_t zero;
};
// The key is a pointer into module memory. ReadTable copies its text, so later lookups do not
// depend on the module's array.
struct TableRowLayout {
    const char* key;
    uint64_t word1;
    uint64_t word2;
    uint64_t word3;
};
// ReadTable steps through the array by this row size, so a changed field would make it read every
// later row from the wrong offset.
static_assert(sizeof(TableDescriptorLayout) == 32);
static_assert(sizeof(TableRowLayout) == 32);

constexpr uint64_t kMaxRows = 256;      // more rows than any module needs: a damaged descriptor
// The longest key accepted is therefore 4095 bytes, since a scan that reaches the bound counts as
// unterminated.
constexpr size_t kMaxKeyLength = 4096;  // a key text without a terminator within this is damaged
constexpr uint64_t kAllBits = ~uint64_t{0};

// Splits "$$$/path/id=default" into id and default text; false when the key
// does not have that form.
bool SplitKey(const std::string& key, StringRow& row) {
    if (key.rfind("$$$/", 0) != 0) return false;
    // The first '=' ends the id, so the default text may itself hold '=' or '/'. For "$$$/a/b=Hi",
    // equals is 7 and the last slash before it is 5, giving id "b" and default "Hi". An empty id
    // is refused; an empty default is accepted.
    const size_t equals = key.find('=');
    if (equals == std::string::npos) return false;
    const size_t slash = key.rfind('/', equals);
    if (slash == std::string::npos || slash < 3 || slash + 1 == equals) return false;
    row.key = key;
    row.id = key.substr(slash + 1, equals - slash - 1);
    row.defaultText = key.substr(equals + 1);
    return true;
}

// Reads the rows a descriptor names; false when anything is out of shape.
bool ReadTable(const void* descriptorAddress, std::vector<StringRow>& rows) {
    // Rows are appended as they parse, so after a false return the vector may hold the rows before
    // the bad one; the caller must discard it.
    if (descriptorAddress == nullptr) return false;
    TableDescriptorLayout descriptor;
    std::memcpy(&descriptor, descriptorAddress, sizeof descriptor);
    if (descriptor.name == nullptr || descriptor.rows == nullptr) return false;
    // The count includes the terminator: 3 means two texts, and 1 is a valid table with no texts.
    // Checking the range first bounds the loop over module memory.
    if (descriptor.rowCount < 1 || descriptor.rowCount > kMaxRows) return false;
    const auto* base = static_cast<const unsigned char*>(descriptor.rows);
    for (uint64_t i = 0; i < descriptor.rowCount; ++i) {
        TableRowLayout row;
        std::memcpy(&row, base + i * sizeof(TableRowLayout), sizeof row);
        const bool last = i + 1 == descriptor.rowCount;
        if (last) {
            // The terminator: no key, both middle words all ones.
            if (row.key != nullptr || row.word1 != kAllBits || row.word2 != kAllBits) return false;
            break;
        }
        if (row.key == nullptr) return false;
        const size_t length = strnlen(row.key, kMaxKeyLength);
        if (length == kMaxKeyLength) return false;
        StringRow parsed;
        if (!SplitKey(std::string(row.key, length), parsed)) return false;
        rows.push_back(std::move(parsed));
    }
    return true;
}

// Stops at the bound when there is no terminator, so a name that fills its whole array is still
// read within it. Null gives an empty string.
std::string TextOf(const char* text, size_t bound) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, bound));
}

// Longest text a definition's pointers may name; longer is taken as damaged.
constexpr size_t kMaxDefinitionText = 4096;

}  // namespace

ParamsArea::ParamsArea(Instance& owner) : owner_(owner) {
    for (int32_t i = 0; i < vk::kParamCount; ++i) pointers_[i] = &values_[i];
    // The value records point into held_'s strings: it never grows past this.
    held_.reserve(vk::kParamCount);
    // The balance asks for the open-table count through this probe, so tables_ is the one record
    // of it and no counter has to be kept in step.
    owner_.balance().AddProbe("stringTables", [this] { return OpenTables(); });
}

ParamsArea::~ParamsArea() = default;

void ParamsArea::Install(vk::InData& in) {
    in.addParam = &ParamsArea::AddParam;
    in.openStringTable = &ParamsArea::OpenStringTable;
    in.getTableString = &ParamsArea::GetTableString;
    in.closeStringTable = &ParamsArea::CloseStringTable;
}

// Gives a params index, not a position in held_: the first added parameter has index 1. With
// several of one type, the earliest added wins.
int32_t ParamsArea::IndexOf(int32_t paramType) const {
    for (const HeldParam& param : held_)
        if (param.paramType == paramType) return param.index;
    return -1;
}

void ParamsArea::SetMethod(int32_t value) {
    if (const int32_t i = IndexOf(vk::kParamTypePopup); i >= 0) values_[i].u.popup.value = value;
}

void ParamsArea::SetReverse(int32_t value) {
    if (const int32_t i = IndexOf(vk::kParamTypeCheckbox); i >= 0) values_[i].u.checkbox.value = value;
}

int32_t ParamsArea::Method() const {
    const int32_t i = IndexOf(vk::kParamTypePopup);
    return i >= 0 ? values_[i].u.popup.value : 0;
}

int32_t ParamsArea::Reverse() const {
    const int32_t i = IndexOf(vk::kParamTypeCheckbox);
    return i >= 0 ? values_[i].u.checkbox.value : 0;
}

// Parameters start at index 1, so the -1 from IndexOf finds nothing here; PathRefcon relies on
// that.
const HeldParam* ParamsArea::HeldAt(int32_t index) const {
    for (const HeldParam& param : held_)
        if (param.index == index) return &param;
    return nullptr;
}

// ---------------------------------------------------------------------------
// AddParam

int32_t ParamsArea::AddParam(vk::EffectRef effectRef, int32_t index, const vk::ParamDef* def) {
    Instance& instance = InstanceOf(effectRef, "AddParam");
    ParamsArea& self = instance.params();
    std::vector<std::string> args{ArgInt(index)};
    // The journal entry is made before any check, so refused calls show up too. A null definition
    // is recorded with the index alone.
    if (def != nullptr) {
        args.push_back(ArgInt(def->id));
        args.push_back(ArgInt(def->paramType));
        args.push_back(ArgText(TextOf(def->name, sizeof def->name).c_str()));
    }
    const size_t entry = instance.journal().Record("AddParam", std::move(args));
    auto answer = [&](int32_t code) {
        instance.journal().SetResult(entry, code);
        return code;
    };
    if (def == nullptr) {
        ++instance.balance().misuse;
        return answer(kErrBadParam);
    }
    // The default of an arbitrary-data parameter is handed over with the
    // definition: the host keeps it whatever it answers, and gives it back
    // through the module's dispose request.
    void* handedDefault = def->paramType == vk::kParamTypeArbitrary ? def->u.arb.defaultValue : nullptr;
    // A refusal still takes ownership of the default block: it is stored and counted here, and
    // ReleaseParams disposes it. The checks below must leave through this lambda, or the block
    // would be lost.
    auto refuse = [&](int32_t code) {
        if (handedDefault != nullptr) {
            self.refusedDefaults_.push_back(handedDefault);
            ++instance.balance().pathBlocks;
        }
        return answer(code);
    };
    // Comes after handedDefault is read, so an injected failure keeps the block as well.
    if (auto code = instance.faults().Check("AddParam")) return refuse(*code);
    if (index != -1) return refuse(kErrBadParam);
    // Slot 0 of values_ belongs to the input layer, so an empty held_ gives index 1 and the last
    // usable index is kParamCount - 1.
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
    // The texts must be pointed at in the stored element, not in the local: a short string can
    // keep its characters inside the object, so a pointer taken before the move would dangle.
    const HeldParam& kept = self.held_.back();

    // The value record starts as the definition, with the host's own copies
    // of the texts and no change flags.
    vk::ParamDef& value = self.values_[next];
    std::memcpy(&value, def, sizeof value);
    value.changeFlags = 0;
    if (kept.paramType == vk::kParamTypePopup) value.u.popup.choiceNames = kept.choiceNames.c_str();
    if (kept.paramType == vk::kParamTypeCheckbox) value.u.checkbox.label = kept.label.c_str();
    // The live value stays null until OnParamsSetupDone copies the default, because value and
    // default are disposed separately and must not share one block.
    if (kept.paramType == vk::kParamTypeArbitrary) value.u.arb.value = nullptr;
    return answer(vk::kErrNone);
}

// A parameter that already has a value is skipped, so a repeated call makes no second copy. After
// a normal setup with one path parameter, pathBlocks stands at 2: the default and its copy.
void ParamsArea::OnParamsSetupDone(int32_t result) {
    if (result != vk::kErrNone) return;
    for (const HeldParam& param : held_) {
        if (param.paramType != vk::kParamTypeArbitrary || param.defaultValue == nullptr) continue;
        vk::ParamDef& value = values_[param.index];
        if (value.u.arb.value != nullptr) continue;
        void* copy = nullptr;
        if (ArbCopy(param.defaultValue, &copy) == vk::kErrNone) value.u.arb.value = copy;
    }
}

void ParamsArea::DisposeHeld(void*& value) {
    if (value == nullptr) return;
    void* block = value;
    // Cleared before the request goes out, so the field never names a block already given back,
    // and a second ReleaseParams finds nothing to dispose.
    value = nullptr;
    ArbDispose(block);
}

void ParamsArea::ReleaseParams() {
    for (HeldParam& param : held_) {
        if (param.paramType != vk::kParamTypeArbitrary) continue;
        DisposeHeld(values_[param.index].u.arb.value);
        DisposeHeld(param.defaultValue);
        // The value record held the same default pointer as the held parameter; it is cleared
        // because that block has just been given back.
        values_[param.index].u.arb.defaultValue = nullptr;
    }
    for (void*& block : refusedDefaults_) DisposeHeld(block);
    refusedDefaults_.clear();
}

// ---------------------------------------------------------------------------
// Values for tests and the CLI

void ParamsArea::SetMattePath(const std::string& text) {
    const int32_t index = IndexOf(vk::kParamTypeArbitrary);
    auto* block = index >= 0 ? static_cast<char*>(values_[index].u.arb.value) : nullptr;
    if (block == nullptr) throw ParamsError("the path parameter holds no value");
    // One byte is kept for the terminator: with a 260-byte block, 259 bytes of text fit and the
    // memcpy below writes all 260.
    if (text.size() >= vk::kPathBlockSize)
        throw ParamsError("a matte path holds at most " + std::to_string(vk::kPathBlockSize - 1) + " bytes, not " +
                          std::to_string(text.size()));
    // MattePath reads up to the first NUL, so a text with one inside would come back cut short.
    if (text.find('\0') != std::string::npos) throw ParamsError("a matte path cannot hold a NUL byte");
    std::memcpy(block, text.c_str(), text.size() + 1);
}

std::string ParamsArea::MattePath() const {
    const int32_t index = IndexOf(vk::kParamTypeArbitrary);
    const auto* block = index >= 0 ? static_cast<const char*>(values_[index].u.arb.value) : nullptr;
    // The module can write to this block, so the read is bounded by the block size and does not
    // rely on a terminator.
    return block == nullptr ? std::string() : std::string(block, strnlen(block, vk::kPathBlockSize));
}

// The count is not raised here, since a value from ArbNew, ArbCopy or ArbUnflatten was counted
// when made. Ownership passes even when this throws: without a path parameter the value is
// disposed first.
void ParamsArea::AdoptMatteValue(void* value) {
    const int32_t index = IndexOf(vk::kParamTypeArbitrary);
    if (index < 0) {
        if (value != nullptr) ArbDispose(value);
        throw ParamsError("the effect has no path parameter");
    }
    void*& current = values_[index].u.arb.value;
    // Adopting the value already held must do nothing, or the block would be disposed and then
    // kept.
    if (current == value) return;
    DisposeHeld(current);
    current = value;
}

// ---------------------------------------------------------------------------
// Arbitrary-data requests

uint64_t ParamsArea::PathRefcon() const {
    const HeldParam* path = HeldAt(IndexOf(vk::kParamTypeArbitrary));
    if (path != nullptr) return path->Definition().u.arb.refcon;
    return vk::kPathParamRefcon;
}

// Parameter requests reach the module through here with only the record filled in; the two other
// pointers of the call are null.
int32_t ParamsArea::Request(vk::ArbCallbackRecord& record) {
    return owner_.Call(vk::kCmdArbitraryCallback, nullptr, nullptr, &record);
}

int32_t ParamsArea::ArbRequest(int32_t selector, uint64_t refcon, vk::ArbOperand first, vk::ArbOperand second,
                               vk::ArbOperand third) {
    vk::ArbCallbackRecord record{};
    record.selector = selector;
    record.refcon = refcon;
    record.first = first;
    record.second = second;
    record.third = third;
    return Request(record);
}

// The module writes into a local, so the caller's pointer stays unchanged when nothing was made.
// The count rises only when the module reports success and gives a block.
int32_t ParamsArea::ArbNew(void** value) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbNew;
    record.refcon = PathRefcon();
    record.first.ptr = &made;
    const int32_t result = Request(record);
    if (result == vk::kErrNone && made != nullptr) ++owner_.balance().pathBlocks;
    if (made != nullptr) *value = made;
    return result;
}

// The operand carries the block itself, not the address of a pointer as in ArbNew. A refused
// dispose leaves the count up, so the block still shows in the balance.
int32_t ParamsArea::ArbDispose(void* value) {
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbDispose;
    record.refcon = PathRefcon();
    record.first.ptr = value;
    const int32_t result = Request(record);
    if (result == vk::kErrNone && value != nullptr) --owner_.balance().pathBlocks;
    return result;
}

// The source goes in the first operand and the address for the new block in the second. The
// const_cast is there because operands hold plain pointers.
int32_t ParamsArea::ArbCopy(const void* source, void** copy) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbCopy;
    record.refcon = PathRefcon();
    record.first.ptr = const_cast<void*>(source);
    record.second.ptr = &made;
    const int32_t result = Request(record);
    if (result == vk::kErrNone && made != nullptr) ++owner_.balance().pathBlocks;
    if (made != nullptr) *copy = made;
    return result;
}

// The size comes back through the second operand; the first stays zero, as no value is passed.
int32_t ParamsArea::ArbFlatSize(uint32_t* size) {
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbFlatSize;
    record.refcon = PathRefcon();
    record.second.ptr = size;
    return Request(record);
}

int32_t ParamsArea::ArbFlatten(const void* value, uint32_t size, void* buffer) {
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbFlatten;
    record.refcon = PathRefcon();
    record.first.ptr = const_cast<void*>(value);
    record.second.bits = size;
    record.third.ptr = buffer;
    return Request(record);
}

// Operand order differs from ArbFlatten: the size comes first, then the bytes, then the address
// for the new value.
int32_t ParamsArea::ArbUnflatten(uint32_t size, const void* bytes, void** value) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbUnflatten;
    record.refcon = PathRefcon();
    record.first.bits = size;
    record.second.ptr = const_cast<void*>(bytes);
    record.third.ptr = &made;
    const int32_t result = Request(record);
    if (result == vk::kErrNone && made != nullptr) ++owner_.balance().pathBlocks;
    if (made != nullptr) *value = made;
    return result;
}

// ---------------------------------------------------------------------------
// String tables

int32_t ParamsArea::OpenStringTable(vk::StringTableRef* ref, int32_t tag) {
    // The callback has no effect reference, so the instance is the one currently being called.
    Instance& instance = RequireCurrent("OpenStringTable");
    ParamsArea& self = instance.params();
    const size_t entry = instance.journal().Record(
        "OpenStringTable", {ArgPtr(ref != nullptr ? *ref : nullptr), ArgInt(tag)});
    auto answer = [&](int32_t code) {
        instance.journal().SetResult(entry, code);
        // Remembers what the reference still holds after a failure, so that CloseStringTable can
        // accept one close of it. A null reference is not remembered.
        if (code != vk::kErrNone && ref != nullptr && *ref != nullptr) self.failedRefs_.push_back(*ref);
        return code;
    };
    if (ref == nullptr) {
        ++instance.balance().misuse;
        return answer(kErrBadStringTable);
    }
    if (auto code = instance.faults().Check("OpenStringTable")) {
        // Must come before answer(), which looks at the reference: once it is null, no failed
        // entry is stored.
        if (self.nullRefOnOpenFailure) *ref = nullptr;
        return answer(*code);
    }
    if (tag != vk::kStringTableTag) return answer(kErrBadStringTable);
    auto table = std::make_unique<OpenTable>();
    // On entry the reference points at the module's descriptor; on success it is overwritten with
    // the address of the host's table, which is the key for later calls.
    if (!ReadTable(*ref, table->rows)) return answer(kErrBadStringTable);
    self.lastRows_ = table->rows;
    // Taken before the move, which leaves the local pointer empty. The table lives on the heap, so
    // its address stays the same while it is in the map.
    const void* reference = table.get();
    self.tables_.emplace(reference, std::move(table));
    *ref = const_cast<void*>(reference);
    return answer(vk::kErrNone);
}

// The returned pointer belongs to the host: a default text lasts until its table is closed, a
// translated one until the catalogue is changed. Failures return null and leave the journal entry
// without a result.
const char* ParamsArea::GetTableString(vk::StringTableRef table, int32_t row, int32_t zero1, int32_t zero2) {
    Instance& instance = RequireCurrent("GetTableString");
    ParamsArea& self = instance.params();
    const size_t entry =
        instance.journal().Record("GetTableString", {ArgPtr(table), ArgInt(row), ArgInt(zero1), ArgInt(zero2)});
    if (instance.faults().Check("GetTableString")) return nullptr;
    auto it = self.tables_.find(table);
    if (it == self.tables_.end()) {
        ++instance.balance().misuse;
        return nullptr;
    }
    const std::vector<StringRow>& rows = it->second->rows;
    // The sign is tested first, because a negative row cast to size_t would become a huge number.
    // The terminator was not stored, so its row number is out of range too.
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    instance.journal().SetResult(entry, 1);
    auto translated = self.catalogue_.find(rows[size_t(row)].id);
    if (translated != self.catalogue_.end()) return translated->second.c_str();
    return rows[size_t(row)].defaultText.c_str();
}

int32_t ParamsArea::CloseStringTable(vk::StringTableRef* ref) {
    Instance& instance = RequireCurrent("CloseStringTable");
    ParamsArea& self = instance.params();
    const void* reference = ref != nullptr ? *ref : nullptr;
    const size_t entry = instance.journal().Record("CloseStringTable", {ArgPtr(reference)});
    // An injected fault changes only the answer: the table is still erased below, so it does not
    // remain in the open count.
    const int32_t code = instance.faults().Check("CloseStringTable").value_or(0);
    instance.journal().SetResult(entry, code);
    auto it = self.tables_.find(reference);
    if (it != self.tables_.end()) {
        self.tables_.erase(it);
        return code;
    }
    // Closing what a failed open left in the reference is allowed, once.
    auto failed = std::find(self.failedRefs_.begin(), self.failedRefs_.end(), reference);
    if (reference != nullptr && failed != self.failedRefs_.end()) {
        // Removes a single entry, so two failed opens that left the same reference allow two
        // closes; one more counts as misuse.
        self.failedRefs_.erase(failed);
        return code;
    }
    ++instance.balance().misuse;
    return code;
}

// ---------------------------------------------------------------------------
// Catalogues

void ParamsArea::LoadCatalogue(const std::string& path) {
    // The name is UTF-8; on Windows it is opened by its wide form.
    std::ifstream file(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())),
                       std::ios::binary);
    if (!file) throw ParamsError(path + ": cannot open the catalogue");
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error&) {
        throw ParamsError(path + ": the catalogue is not JSON");
    }
    if (!json.is_object()) throw ParamsError(path + ": the catalogue is not a JSON object of id -> text");
    // Filled on the side and moved in at the end, so a bad entry halfway through leaves the
    // catalogue in use untouched. An empty object is valid and leaves lookups with the default
    // texts.
    std::map<std::string, std::string> catalogue;
    for (const auto& [id, value] : json.items()) {
        if (!value.is_string()) throw ParamsError(path + ": the entry \"" + id + "\" is not a text");
        catalogue[id] = value.get<std::string>();
    }
    catalogue_ = std::move(catalogue);
}

}  // namespace hostsim
