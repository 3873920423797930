// The journal: every call the module makes into the host, with its arguments,
// in order, so that tests can assert orders and arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

struct JournalEntry {
    std::string name;               // the callback or suite operation, e.g. "NewHandle"
    std::vector<std::string> args;  // its arguments, formatted (see Arg*)
    int64_t result = 0;             // what the host answered (0 where nothing)

    std::string ToString() const;   // "NewHandle(16) -> 0"
};

class Journal {
public:
    // Records one call and returns its index.
    size_t Record(std::string name, std::vector<std::string> args = {});
    // Sets the result of the entry recorded at index.
    void SetResult(size_t index, int64_t result);

    const std::vector<JournalEntry>& Entries() const { return entries_; }
    std::vector<std::string> Names() const;
    // The entries with this name, in order.
    std::vector<JournalEntry> Find(std::string_view name) const;
    size_t Count(std::string_view name) const;
    void Clear() { entries_.clear(); }
    std::string Dump() const;  // one entry a line

private:
    std::vector<JournalEntry> entries_;
};

// Argument formatting shared by every service, so tests read one style.
std::string ArgInt(int64_t value);             // "16", "-1"
std::string ArgHex(uint64_t value);            // "0x61726762"
std::string ArgPtr(const void* pointer);       // "null" or "ptr"
std::string ArgText(const char* text);         // "\"Varnel\"" or "null"
std::string ArgRect(const void* rect);         // "(l,t,r,b)" or "null" (a vk::Rect*)
std::string ArgFourCc(uint32_t code);          // "'HlDn'"

}  // namespace hostsim
