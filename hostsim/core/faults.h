// Fault injection, the one mechanism for every service in the registry
// (hostsim/core/service.h): callbacks, suite operations, allocations (host
// handles and worlds by size, the host libraries' allocator) and the dialog's
// modal run can be told to fail; a suite to be missing or to leave the
// pointer null; the suite broker to be absent. Every service asks Check once
// on entry, through its guard, which also counts the call.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

class Faults {
public:
    static constexpr uint64_t kAnySize = ~uint64_t{0};
    // A rule with this code makes the host's own code throw std::bad_alloc
    // inside the service (as it might under memory pressure): the service's
    // guard must answer with a code and nothing may reach the module.
    static constexpr int32_t kThrowInHost = INT32_MIN;

    // InData's BasicSuite pointer is null.
    bool brokerAbsent = false;

    // Acquire leaves the pointer null and returns an error code.
    void MissingSuite(std::string name) { missing_.insert(std::move(name)); }
    // Acquire returns 0 but leaves the pointer null.
    void NullSuite(std::string name) { nulled_.insert(std::move(name)); }
    bool IsMissing(std::string_view name) const { return missing_.count(std::string(name)) != 0; }
    bool IsNulled(std::string_view name) const { return nulled_.count(std::string(name)) != 0; }

    // The nth call (1-based) of a service fails with code; nth 0 makes every call fail.
    void FailCall(std::string service, int nth, int32_t code);
    // Every call of a service asked for this size fails with code (NewHandle, NewWorld...).
    void FailSize(std::string service, uint64_t size, int32_t code);

    // Called by every service on entry: counts the call and says whether it must fail.
    std::optional<int32_t> Check(std::string_view service, uint64_t size = kAnySize);
    int CallCount(std::string_view service) const;

    void Reset();

private:
    struct Rule {
        std::string service;
        int nth;            // 0: every call
        uint64_t size;      // kAnySize: any
        int32_t code;
    };
    std::set<std::string> missing_;
    std::set<std::string> nulled_;
    std::vector<Rule> rules_;
    std::map<std::string, int, std::less<>> calls_;
};

}  // namespace hostsim
