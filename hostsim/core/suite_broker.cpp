/*
 * Serves the module's requests for function tables, looked up by name and version together. The
 * module reaches Acquire and Release as plain function pointers in table_, so they find their
 * Instance through RequireCurrent rather than through an argument. Both journal the call before
 * acting on it, and the outcome is counted twice: per suite in outstanding_ and for the whole
 * instance in its balance.
 */
#include "hostsim/core/suite_broker.h"

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"

namespace hostsim {

SuiteBroker::SuiteBroker(Instance& owner) : owner_(owner) {
    table_.acquire = &SuiteBroker::Acquire;
    table_.release = &SuiteBroker::Release;
}

void SuiteBroker::Offer(const std::string& name, int32_t version, const void* table) {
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
    const size_t entry = instance.journal().Record("Acquire", {ArgText(name), ArgInt(version)});
    auto answer = [&](int32_t code) {
        instance.journal().SetResult(entry, code);
        return code;
    };
    if (auto code = instance.faults().Check("Acquire")) return answer(*code);
    const std::string key = name != nullptr ? name : "";
    if (instance.faults().IsMissing(key)) return answer(kErrNoSuite);
    // Answers success but leaves *suite unwritten and counts nothing, so a later Release counts as
    // misuse unless an earlier acquire is still outstanding.
    if (instance.faults().IsNulled(key)) return answer(0);
    const void* table = self.Find(key, version);
    if (table == nullptr) return answer(kErrNoSuite);
    *suite = table;
    ++self.outstanding_[{key, version}];
    ++instance.balance().suites;
    return answer(0);
}

int32_t SuiteBroker::Release(const char* name, int32_t version) {
    Instance& instance = RequireCurrent("Release");
    SuiteBroker& self = instance.broker();
    const size_t entry = instance.journal().Record("Release", {ArgText(name), ArgInt(version)});
    const std::string key = name != nullptr ? name : "";
    auto it = self.outstanding_.find({key, version});
    if (it == self.outstanding_.end() || it->second == 0) {
        ++instance.balance().misuse;
    } else {
        --it->second;
        --instance.balance().suites;
    }
    // Checked after the counts are settled, so a release told to fail still gives the suite back:
    // one acquire and one failed release leave outstanding at 0.
    const int32_t code = instance.faults().Check("Release").value_or(0);
    instance.journal().SetResult(entry, code);
    return code;
}

}  // namespace hostsim
