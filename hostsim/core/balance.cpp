/*
 * Lists the nonzero counters in one line, the host's own first, then the probes in the order they
 * were added.
 */
#include "hostsim/core/balance.h"

namespace hostsim {

void Balance::AddProbe(std::string name, std::function<int64_t()> probe) {
    probes_.emplace_back(std::move(name), std::move(probe));
}

std::string Balance::Leftovers() const {
    std::string out;
    auto add = [&out](const std::string& name, int64_t value) {
        // Negative counts are listed too.
        if (value == 0) return;
        if (!out.empty()) out += ' ';
        out += name + "=" + std::to_string(value);
    };
    add("handles", handles);
    add("handleBytes", handleBytes);
    add("suites", suites);
    add("worlds", worlds);
    add("pathBlocks", pathBlocks);
    add("misuse", misuse);
    // Probes run at each check, so whatever they capture must still be alive.
    for (const auto& [name, probe] : probes_) add(name, probe());
    return out;
}

}  // namespace hostsim
