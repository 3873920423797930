#include "hostsim/validate/check.h"

#include <algorithm>

namespace hostsim::validate {
namespace {

// Filled by the registrars of every check's file before main runs; read only
// afterwards.
std::vector<CheckInfo>& Table() {
    static std::vector<CheckInfo> table;
    return table;
}

}  // namespace

Registrar::Registrar(const CheckInfo& info) { Table().push_back(info); }

std::vector<CheckInfo> Checks() {
    std::vector<CheckInfo> out = Table();
    std::stable_sort(out.begin(), out.end(), [](const CheckInfo& a, const CheckInfo& b) { return a.order < b.order; });
    return out;
}

const CheckInfo* FindCheck(std::string_view name) {
    for (const CheckInfo& info : Table())
        if (info.name == name) return &info;
    return nullptr;
}

std::vector<std::string> PartsOf(const CheckInfo& check, int level) {
    if (check.parts == nullptr) return {std::string()};
    return check.parts(level);
}

}  // namespace hostsim::validate
