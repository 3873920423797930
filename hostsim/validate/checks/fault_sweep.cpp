// The fault sweep: every scenario is run once to count the calls the module
// makes of every host service, then again failing the n-th call of each
// service, for every service and every n; then with each suite it asked for
// missing and nulled, and with no suite broker at all. Every run must end
// without a crash, with the documented answer (or a clean error), the
// documented state, the documented calls, and nothing left behind.
#include <string>
#include <vector>

#include "hostsim/core/service.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/session_support.h"
#include "module/host/codes.h"

namespace hostsim::validate {
namespace {

constexpr int32_t kHostError = 7;

// The answers a failing call gives: one where the code does not matter
// (a null handle, a thrown allocation), a few codes at the deeper levels.
std::vector<int32_t> CodesFor(const ServiceInfo& service, int level) {
    if (service.name == "OS_FileOpenDialog::RunModal") return {vk::kErrOutOfMemory, kHostError};
    const bool codeMatters = service.failure.substr(0, 13) == "an error code" &&
                             service.failure.find("all the same") == std::string_view::npos;
    if (!codeMatters || level < 4) return {kHostError};
    return {kHostError, vk::kErrOutOfMemory, -1, vk::kErrSuiteUnavailable};
}

std::vector<FaultPlan> PlansFor(const ScenarioRun& counting, int level) {
    std::vector<FaultPlan> plans;
    for (const ServiceInfo& service : Services()) {
        const auto it = counting.counts.find(service.name);
        const int calls = it == counting.counts.end() ? 0 : it->second;
        for (int n = 1; n <= calls; ++n) {
            for (const int32_t code : CodesFor(service, level)) {
                FaultPlan plan;
                plan.kind = FaultPlan::Kind::Call;
                plan.service = std::string(service.name);
                plan.nth = n;
                plan.code = code;
                plans.push_back(plan);
            }
        }
    }
    for (const std::string& suite : counting.suites) {
        for (const FaultPlan::Kind kind : {FaultPlan::Kind::NullSuite, FaultPlan::Kind::MissingSuite}) {
            FaultPlan plan;
            plan.kind = kind;
            plan.suite = suite;
            plans.push_back(plan);
        }
    }
    if (!counting.suites.empty()) {
        FaultPlan plan;
        plan.kind = FaultPlan::Kind::NoBroker;
        plans.push_back(plan);
    }
    return plans;
}

void RunSweep(Context& context) {
    std::unique_ptr<Scenario> scenario = MakeScenario(context, context.Part());
    if (scenario == nullptr) {
        context.Fail("part", "no scenario named " + context.Part());
        return;
    }
    const FaultPlan none;
    context.Step(none.Id(), "the counting run: nothing fails");
    const ScenarioRun counting = scenario->Run(none);
    context.AddRuns();
    if (!counting.problems.empty() && context.Wants(none.Id())) {
        context.Fail(none.Id(), "with nothing failing: " + Joined(counting.problems), &counting.calls);
    }
    const std::vector<FaultPlan> plans = PlansFor(counting, context.Level());
    if (plans.empty()) {
        context.Note("the module calls no host service here: nothing to fail");
        return;
    }
    for (const FaultPlan& plan : plans) {
        const std::string id = plan.Id();
        if (!context.Wants(id)) continue;
        context.Step(id, plan.Describe());
        const ScenarioRun run = scenario->Run(plan);
        context.AddRuns();
        if (!run.problems.empty()) context.Fail(id, "when " + plan.Describe() + ": " + Joined(run.problems), &run.calls);
    }
}

const Registrar kSweep{{
    .name = "fault-sweep",
    .order = 60,
    .level = 3,
    .summary = "every scenario again with each host call failing in turn (every service, every n), each suite "
               "missing or null, no broker: documented answers, state and calls, nothing left behind",
    .parts = &SweepScenarios,
    .run = &RunSweep,
    .weight = 5,
}};

}  // namespace
}  // namespace hostsim::validate
