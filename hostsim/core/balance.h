// Balance: what the module has acquired from the host and not yet given back.
// Every scenario ends with all of it at zero, or says what is left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hostsim {

class Balance {
public:
    int64_t handles = 0;      // NewHandle minus DisposeHandle
    int64_t handleBytes = 0;  // bytes in live handles
    int64_t suites = 0;       // successful acquisitions minus releases
    int64_t worlds = 0;       // NewWorld minus DisposeWorld
    int64_t pathBlocks = 0;   // arbitrary-data values the host holds for the instance
    int64_t misuse = 0;       // releases of things never handed out, double releases

    // Further counters kept elsewhere (the host allocator's live blocks and
    // bytes, say), read when the balance is checked.
    void AddProbe(std::string name, std::function<int64_t()> probe);

    // "" when everything is back to zero, otherwise e.g. "handles=1 worlds=2".
    std::string Leftovers() const;
    bool Zero() const { return Leftovers().empty(); }

private:
    std::vector<std::pair<std::string, std::function<int64_t()>>> probes_;
};

}  // namespace hostsim
