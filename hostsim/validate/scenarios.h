// The fault sweep's scenarios: a command (or a short series) on a freshly
// set-up effect, run with one fault plan and held against its model. The
// lifecycle check runs the set-up scenario with a chosen list of plans.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostsim/validate/models.h"

namespace hostsim::validate {

class Context;

struct ScenarioRun {
    std::vector<std::string> problems;            // empty: the run went as documented
    std::map<std::string, int, std::less<>> counts;  // every service's calls within the scenario
    std::set<std::string> suites;                 // the suites the module asked for
    std::vector<std::string> calls;               // the last host calls of the run
};

class Scenario {
public:
    virtual ~Scenario() = default;
    // One run with a plan; the module is set up afresh for it and torn down after.
    virtual ScenarioRun Run(const FaultPlan& plan) = 0;
};

// The scenarios the sweep covers at a level, by name ("render-fitted", "global-setup@HHdn").
std::vector<std::string> SweepScenarios(int level);
// Null for a name that is none of them.
std::unique_ptr<Scenario> MakeScenario(Context& context, const std::string& name);

// Global set-up and set-down on a fresh instance, as the lifecycle check
// runs them: openLeavesReference as in ModelGlobalSetup.
std::unique_ptr<Scenario> MakeGlobalSetupScenario(Context& context, uint32_t appId, bool openLeavesReference);

// "4 (out of memory)" and the like, for messages.
std::string CodeName(int32_t code);

}  // namespace hostsim::validate
