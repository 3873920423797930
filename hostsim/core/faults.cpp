/*
 * Counts calls by service name and tests each against the rules in the order they were added; the
 * first match supplies the code.
 */
#include "hostsim/core/faults.h"

namespace hostsim {

void Faults::FailCall(std::string service, int nth, int32_t code) {
    rules_.push_back(Rule{std::move(service), nth, kAnySize, code});
}

void Faults::FailSize(std::string service, uint64_t size, int32_t code) {
    rules_.push_back(Rule{std::move(service), 0, size, code});
}

std::optional<int32_t> Faults::Check(std::string_view service, uint64_t size) {
    auto it = calls_.find(service);
    if (it == calls_.end()) it = calls_.emplace(std::string(service), 0).first;
    // Counted before the rules are tried, so failed calls count too: nth 2 passes the first call
    // and fails the second.
    const int count = ++it->second;
    for (const Rule& rule : rules_) {
        if (rule.service != service) continue;
        if (rule.nth != 0 && rule.nth != count) continue;
        // A call checked without a size carries kAnySize and so never meets a rule for a
        // particular size.
        if (rule.size != kAnySize && rule.size != size) continue;
        return rule.code;
    }
    return std::nullopt;
}

int Faults::CallCount(std::string_view service) const {
    auto it = calls_.find(service);
    return it == calls_.end() ? 0 : it->second;
}

void Faults::Reset() {
    brokerAbsent = false;
    missing_.clear();
    nulled_.clear();
    rules_.clear();
    calls_.clear();
}

}  // namespace hostsim
