// The validator's checks: each one a named, self-registering unit with the
// level from which it runs. A check is split into parts (one for most; one
// per scenario for the fault sweep, one per shard for renders), and every
// part runs in a child process of its own, so that a crash, a hang or a
// sanitizer report of the module fails that part and nothing else.
//
//   const hostsim::validate::Registrar kLoading{{
//       .name = "loading", .order = 10, .level = 1,
//       .summary = "the registration list, read before the code ...",
//       .run = &RunLoading}};
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim::validate {

class Context;

// What the parent knows of the module before any child runs.
struct ModuleFacts {
    bool isPe = false;  // a Windows DLL (the resource checks apply)
};

struct CheckInfo {
    std::string_view name;     // as --check names it and reports show it
    int order = 0;             // place in reports and in the README's table
    int level = 1;             // the lowest --level at which it runs
    std::string_view summary;  // one line: what it checks
    // The parts at a level, each run in its own child; null: one unnamed part.
    std::vector<std::string> (*parts)(int level) = nullptr;
    // Whether the check applies to a module at all (null: always).
    bool (*applies)(const ModuleFacts& facts) = nullptr;
    // Runs one part in the child; failures are reported through the context.
    void (*run)(Context& context) = nullptr;
    // Rough cost of one part, for starting the long ones first.
    int weight = 1;
};

// Adds a check to the table at static initialisation.
struct Registrar {
    explicit Registrar(const CheckInfo& info);
};

// Every registered check, in report order.
std::vector<CheckInfo> Checks();
const CheckInfo* FindCheck(std::string_view name);
std::vector<std::string> PartsOf(const CheckInfo& check, int level);

inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 5;
inline constexpr int kDefaultLevel = 3;

}  // namespace hostsim::validate
