/*
 * Keeps a registry of suite tables keyed by name and version and lends them to the module through
 * two static callbacks, which find their broker through the current Instance. Acquire and Release
 * keep a count for each key beside the total in the instance's balance, so both must change
 * together.
 */
#include "hostsim/services/suite_broker.h"

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"

namespace hostsim {

SuiteBroker::SuiteBroker(Instance& owner) : owner_(owner) {
    table_.acquire = &SuiteBroker::Acquire;
    table_.release = &SuiteBroker::Release;
}

void SuiteBroker::Offer(const std::string& name, int32_t version, const void* table) {
    // Only the pointer is kept, so the table must outlive its entry. Offering the same name and
    // version again replaces it.
    suites_[{name, version}] = table;
}

void SuiteBroker::Withdraw(const std::string& name, int32_t version) { suites_.erase({name, version}); }

const void* SuiteBroker::Find(const std::string& name, int32_t version) const {
    auto it = suites_.find({name, version});
    return it == suites_.end() ? nullptr : it->second;
}

int32_t SuiteBroker::Acquire(const char* name, int32_t version, const void** suite) {
    Instance& instance = RequireCurrent("Acquire");
    SuiteBroker& self = instance.broker();
    return Serve(instance, "Acquire", [&] { return Args{ArgText(name), ArgInt(version)}; }, [&](ServiceCall& call) {
        if (call.Fault()) return *call.Fault();
        const std::string key = name != nullptr ? name : "";
        if (instance.faults().IsMissing(key)) return kErrNoSuite;
        // Reports success without writing *suite or counting a loan.
        if (instance.faults().IsNulled(key)) return 0;
        const void* table = self.Find(key, version);
        if (table == nullptr || suite == nullptr) return kErrNoSuite;
        *suite = table;
        ++self.outstanding_[{key, version}];
        ++instance.balance().suites;
        return 0;
    });
}

int32_t SuiteBroker::Release(const char* name, int32_t version) {
    Instance& instance = RequireCurrent("Release");
    SuiteBroker& self = instance.broker();
    return Serve(instance, "Release", [&] { return Args{ArgText(name), ArgInt(version)}; }, [&](ServiceCall& call) {
        const std::string key = name != nullptr ? name : "";
        auto it = self.outstanding_.find({key, version});
        // Counts are per name and version, so two acquires take two releases. Withdraw leaves them
        // alone, and a suite withdrawn while on loan can still be released.
        if (it == self.outstanding_.end() || it->second == 0) {
            ++instance.balance().misuse;
        } else {
            --it->second;
            --instance.balance().suites;
        }
        return call.Fault().value_or(0);
    });
}

}  // namespace hostsim
