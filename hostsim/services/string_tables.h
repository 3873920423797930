// String tables (OpenStringTable, GetTableString, CloseStringTable) and the
// translation catalogues the host serves their texts from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module/host/contract.h"

namespace hostsim {

class Instance;

// OpenStringTable: the descriptor or a row is malformed.
constexpr int32_t kErrBadStringTable = 0x5354;

// Largest catalogue file the host reads.
constexpr uint64_t kMaxCatalogueBytes = uint64_t{1} << 20;

// One row of a string table as the host read it at OpenStringTable.
struct StringRow {
    std::string key;          // the whole key text
    std::string id;           // last path segment before '='
    std::string defaultText;  // after '='
};

class StringTables {
public:
    explicit StringTables(Instance& owner);
    ~StringTables();
    StringTables(const StringTables&) = delete;
    StringTables& operator=(const StringTables&) = delete;

    // Sets the callbacks in InData and adds the open tables to the balance ("stringTables").
    void Install(vk::InData& in);

    // The rows of the table the module opened last (kept after it is closed).
    const std::vector<StringRow>& TableRows() const { return lastRows_; }
    // Tables opened and not yet closed.
    int64_t OpenTables() const { return int64_t(tables_.size()); }
    // When OpenStringTable is made to fail (faults "OpenStringTable"), it
    // leaves the module's reference as it was, or sets it to null with this.
    bool nullRefOnOpenFailure = false;

    // --- translation catalogues ---------------------------------------------------
    // Reads a catalogue (file named in UTF-8): a JSON object of id -> text. Throws
    // ParamsError naming the file and the fault; the catalogue in use stays then.
    void LoadCatalogue(const std::string& path);
    // The same from the catalogue's text; name stands for the file in messages.
    void LoadCatalogueText(const std::string& text, const std::string& name);
    void SetCatalogue(std::map<std::string, std::string> catalogue) { catalogue_ = std::move(catalogue); }
    void ClearCatalogue() { catalogue_.clear(); }
    const std::map<std::string, std::string>& Catalogue() const { return catalogue_; }

private:
    struct OpenTable {
        std::vector<StringRow> rows;
    };

    static int32_t OpenStringTable(vk::StringTableRef* ref, int32_t tag);
    static const char* GetTableString(vk::StringTableRef table, int32_t row, int32_t zero1, int32_t zero2);
    static int32_t CloseStringTable(vk::StringTableRef* ref);

    Instance& owner_;
    std::map<const void*, std::unique_ptr<OpenTable>> tables_;
    std::vector<StringRow> lastRows_;
    std::vector<const void*> failedRefs_;  // what a failed OpenStringTable left in the reference
    std::map<std::string, std::string> catalogue_;
};

}  // namespace hostsim
