/*
 * Keeps host calls as a growing list of entries and turns arguments and entries into text. A
 * caller records a call first and sets its result later through the index it got back, so entries
 * stand in the order calls began, with nested calls after the one that caused them.
 */
#include "hostsim/core/journal.h"

#include <cstdio>

#include "module/host/basic_types.h"

namespace hostsim {

std::string JournalEntry::ToString() const {
    std::string out = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i != 0) out += ", ";
        out += args[i];
    }
    out += ") -> " + std::to_string(result);
    return out;
}

// The result starts at 0 and the index holds good until Clear() empties the list.
size_t Journal::Record(std::string name, std::vector<std::string> args) {
    entries_.push_back(JournalEntry{std::move(name), std::move(args), 0});
    return entries_.size() - 1;
}

// An index past the end is ignored, as when the journal was cleared while the call was running.
void Journal::SetResult(size_t index, int64_t result) {
    if (index < entries_.size()) entries_[index].result = result;
}

std::vector<std::string> Journal::Names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& e : entries_) names.push_back(e.name);
    return names;
}

// Returns copies, which outlive a later Clear().
std::vector<JournalEntry> Journal::Find(std::string_view name) const {
    std::vector<JournalEntry> found;
    for (const auto& e : entries_)
        if (e.name == name) found.push_back(e);
    return found;
}

size_t Journal::Count(std::string_view name) const {
    size_t n = 0;
    for (const auto& e : entries_) n += e.name == name ? 1 : 0;
    return n;
}

std::string Journal::Dump() const {
    std::string out;
    for (const auto& e : entries_) out += e.ToString() + "\n";
    return out;
}

std::string ArgInt(int64_t value) { return std::to_string(value); }

std::string ArgHex(uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Addresses differ from run to run, so only null or not null is written and journals stay
// comparable.
std::string ArgPtr(const void* pointer) { return pointer == nullptr ? "null" : "ptr"; }

std::string ArgText(const char* text) {
    if (text == nullptr) return "null";
    return "\"" + std::string(text) + "\"";
}

std::string ArgRect(const void* rect) {
    if (rect == nullptr) return "null";
    const auto* r = static_cast<const vk::Rect*>(rect);
    return "(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
           std::to_string(r->bottom) + ")";
}

// Highest byte first: 0x41424344 gives 'ABCD'.
std::string ArgFourCc(uint32_t code) {
    std::string out = "'";
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((code >> shift) & 0xFF);
    return out + "'";
}

}  // namespace hostsim
