/*
 * Serves string tables to the module and translates their texts. OpenStringTable takes the address
 * of a descriptor in the module's memory, copies its rows into a table of the host's own and puts
 * the address of that copy into the same reference, which GetTableString and CloseStringTable then
 * look up. A lookup prefers the catalogue's text for the row's id over the row's default text.
 * References left by failed opens are kept apart, so that closing them does not count as misuse.
 */
#include "hostsim/services/string_tables.h"

#include <algorithm>
#include <cstring>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/io/files.h"
#include "hostsim/loader/registration.h"
#include "hostsim/services/parameters.h"
#include "nlohmann/json.hpp"

namespace hostsim {
namespace {

// The string table as the module lays it out for the host: a descriptor
// naming an array of rows, the last one a terminator.
struct TableDescriptorLayout {
    const char* name;
    uint64_t rowCount;
    const void* rows;
    uint64_t zero;
};
struct TableRowLayout {
    const char* key;
    uint64_t word1;
    uint64_t word2;
    uint64_t word3;
};
// ReadTable copies these structs byte for byte and steps through the rows by their size, so
// another size would misplace the later rows.
static_assert(sizeof(TableDescriptorLayout) == 32);
static_assert(sizeof(TableRowLayout) == 32);

constexpr uint64_t kMaxRows = 256;      // more rows than any module needs: a damaged descriptor
constexpr size_t kMaxKeyLength = 4096;  // a key text without a terminator within this is damaged
constexpr uint64_t kAllBits = ~uint64_t{0};

// Splits "$$$/path/id=default" into id and default text; false when the key
// does not have that form.
bool SplitKey(const std::string& key, StringRow& row) {
    if (key.rfind("$$$/", 0) != 0) return false;
    const LocalizedKey split = SplitLocalizedKey(key);
    if (!split.hasDefault) return false;
    const size_t slash = split.key.rfind('/');
    // The id is what follows the last slash: "$$$/Blur/Amount=Strength" gives the id Amount and
    // the default text Strength. A path that ends in a slash has no id and is refused. Rows whose
    // paths differ but end alike share one catalogue entry.
    if (slash == std::string::npos || slash < 3 || slash + 1 == split.key.size()) return false;
    row.key = key;
    row.id = split.key.substr(slash + 1);
    row.defaultText = split.defaultText;
    return true;
}

// Reads the rows a descriptor names; false when anything is out of shape.
bool ReadTable(const void* descriptorAddress, std::vector<StringRow>& rows) {
    if (descriptorAddress == nullptr) return false;
    TableDescriptorLayout descriptor;
    std::memcpy(&descriptor, descriptorAddress, sizeof descriptor);
    if (descriptor.name == nullptr || descriptor.rows == nullptr) return false;
    // The count includes the terminator: 3 means two texts, 1 an empty table that still opens, and
    // 256 allows at most 255 texts.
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
        // strnlen returns the limit when it met no terminator, so the longest key accepted has
        // 4095 characters.
        if (length == kMaxKeyLength) return false;
        StringRow parsed;
        if (!SplitKey(std::string(row.key, length), parsed)) return false;
        // A bad row further on fails the table with the earlier rows already added, so the caller
        // must discard them on false.
        rows.push_back(std::move(parsed));
    }
    return true;
}

}  // namespace

StringTables::StringTables(Instance& owner) : owner_(owner) {}
StringTables::~StringTables() = default;

void StringTables::Install(vk::InData& in) {
    in.openStringTable = &StringTables::OpenStringTable;
    in.getTableString = &StringTables::GetTableString;
    in.closeStringTable = &StringTables::CloseStringTable;
    // The probe captures this, so it must not be called once this object is gone.
    owner_.balance().AddProbe("stringTables", [this] { return OpenTables(); });
}

int32_t StringTables::OpenStringTable(vk::StringTableRef* ref, int32_t tag) {
    Instance& instance = RequireCurrent("OpenStringTable");
    StringTables& self = instance.strings();
    const auto args = [&] { return Args{ArgPtr(ref != nullptr ? *ref : nullptr), ArgInt(tag)}; };
    const int32_t code = Serve(instance, "OpenStringTable", args, [&](ServiceCall& call) -> int32_t {
        if (ref == nullptr) {
            ++instance.balance().misuse;
            return kErrBadStringTable;
        }
        if (call.Fault()) {
            if (self.nullRefOnOpenFailure) *ref = nullptr;
            return *call.Fault();
        }
        if (tag != vk::kStringTableTag) return kErrBadStringTable;
        auto table = std::make_unique<OpenTable>();
        if (!ReadTable(*ref, table->rows)) return kErrBadStringTable;
        self.lastRows_ = table->rows;
        // The heap address of the copy serves as the module's reference; it stays the same when
        // the unique_ptr moves into the map.
        const void* reference = table.get();
        self.tables_.emplace(reference, std::move(table));
        *ref = const_cast<void*>(reference);
        return vk::kErrNone;
    });
    // By now *ref holds what the module will see: the descriptor address it passed in, or null,
    // which needs no entry. Each failure adds its own entry, so two failed opens permit two
    // closes.
    if (code != vk::kErrNone && ref != nullptr && *ref != nullptr) self.failedRefs_.push_back(*ref);
    return code;
}

const char* StringTables::GetTableString(vk::StringTableRef table, int32_t row, int32_t zero1, int32_t zero2) {
    Instance& instance = RequireCurrent("GetTableString");
    StringTables& self = instance.strings();
    const auto args = [&] { return Args{ArgPtr(table), ArgInt(row), ArgInt(zero1), ArgInt(zero2)}; };
    return Serve(instance, "GetTableString", args, [&](ServiceCall& call) -> const char* {
        if (call.Fault()) return nullptr;
        auto it = self.tables_.find(table);
        if (it == self.tables_.end()) {
            ++instance.balance().misuse;
            return nullptr;
        }
        const std::vector<StringRow>& rows = it->second->rows;
        // Rows count from 0 and the terminator is not stored, so a descriptor with rowCount 3
        // answers 0 and 1. Another index gives null without counting as misuse.
        if (row < 0 || size_t(row) >= rows.size()) return nullptr;
        call.SetResult(1);
        auto translated = self.catalogue_.find(rows[size_t(row)].id);
        // The pointer reaches into the host's own strings: a translation lasts until the catalogue
        // is replaced or cleared, a default text until the table is closed.
        if (translated != self.catalogue_.end()) return translated->second.c_str();
        return rows[size_t(row)].defaultText.c_str();
    });
}

int32_t StringTables::CloseStringTable(vk::StringTableRef* ref) {
    Instance& instance = RequireCurrent("CloseStringTable");
    StringTables& self = instance.strings();
    const void* reference = ref != nullptr ? *ref : nullptr;
    return Serve(instance, "CloseStringTable", [&] { return Args{ArgPtr(reference)}; }, [&](ServiceCall& call) {
        // A forced failure changes only the result; the table is still released.
        const int32_t code = call.Fault().value_or(0);
        auto it = self.tables_.find(reference);
        if (it != self.tables_.end()) {
            self.tables_.erase(it);
            return code;
        }
        // Closing what a failed open left in the reference is allowed, once.
        auto failed = std::find(self.failedRefs_.begin(), self.failedRefs_.end(), reference);
        if (reference != nullptr && failed != self.failedRefs_.end()) {
            self.failedRefs_.erase(failed);
            return code;
        }
        ++instance.balance().misuse;
        return code;
    });
}

void StringTables::LoadCatalogue(const std::string& path) {
    std::string text;
    try {
        const std::vector<uint8_t> bytes = ReadDataFile(path, kMaxCatalogueBytes);
        text.assign(bytes.begin(), bytes.end());
    } catch (const Error& e) {
        throw ParamsError(e.what());
    }
    LoadCatalogueText(text, path);
}

void StringTables::LoadCatalogueText(const std::string& text, const std::string& name) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // A syntax fault, or a number beyond what a double holds (out_of_range).
        throw ParamsError(name + ": the catalogue is not JSON");
    }
    if (!json.is_object()) throw ParamsError(name + ": the catalogue is not a JSON object of id -> text");
    std::map<std::string, std::string> catalogue;
    for (const auto& [id, value] : json.items()) {
        if (!value.is_string()) throw ParamsError(name + ": the entry \"" + id + "\" is not a text");
        catalogue[id] = value.get<std::string>();
    }
    // Reached only when each entry was a text, so a throw above leaves the old catalogue whole.
    // Pointers to its translations end here.
    catalogue_ = std::move(catalogue);
}

}  // namespace hostsim
