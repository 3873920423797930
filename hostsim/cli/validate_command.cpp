// varnel-host validate: loads a module in child processes and drives it
// through every command, in many orders, with host services failing on
// purpose; fails when anything crashes, hangs, leaks or answers otherwise
// than documented. The checks live in hostsim/validate.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CLI/CLI.hpp"
#include "hostsim/cli/commands.h"
#include "hostsim/cli/exit_codes.h"
#include "hostsim/core/error.h"
#include "hostsim/io/path.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/child_process.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/validator.h"

namespace varnelhost {
namespace {

// Registers the validate command and runs it in one of three ways: listing the checks, running a
// single part as a child process, or validating a whole module as the parent. The parser fills one
// shared ValidateArgs, and the command's callback hands it to RunValidate once parsing is done. A
// non-empty runCheck is what marks a child. The parent checks that the module is a regular file,
// passes the options to the validator and turns failed checks into a CommandFailure.
struct ValidateArgs {
    std::string module;
    int level = hostsim::validate::kDefaultLevel;
    uint64_t seed = 0;
    unsigned jobs = 0;
    double timeout = 60;
    bool json = false;
    bool list = false;
    std::string junit;
    std::vector<std::string> checks;
    std::string part;
    std::string onlyCase;
    // The hidden mode a child runs in.
    std::string runCheck;
    std::string workDir;
};

void ListChecks() {
    std::printf("%-16s %-5s %s\n", "check", "level", "what it checks");
    for (const hostsim::validate::CheckInfo& info : hostsim::validate::Checks()) {
        // printf needs terminated strings; the temporary std::string objects live until the call
        // has returned.
        std::printf("%-16s %-5d %s\n", std::string(info.name).c_str(), info.level, std::string(info.summary).c_str());
    }
}

// The order of the branches matters: listing needs no module, and a child goes straight to its
// part without the parent's file checks.
void RunValidate(const ValidateArgs& args, CLI::App& command) {
    if (args.list) {
        ListChecks();
        return;
    }
    const std::string module = args.module.empty() ? DefaultModulePath() : args.module;
    if (!args.runCheck.empty()) {
        hostsim::validate::PartRequest request;
        request.check = args.runCheck;
        request.part = args.part;
        request.onlyCase = args.onlyCase;
        request.module = module;
        request.workDir = args.workDir;
        request.level = args.level;
        // A child takes the seed as given, 0 included; only the parent draws a random one.
        request.seed = args.seed;
        // The part's own codes (0 passed, 1 failed, 2 a wrong request) are for the validator alone.
        if (const int code = hostsim::validate::RunPart(request); code != 0) throw ExitWith{code};
        return;
    }
    std::error_code ec;
    std::filesystem::file_status status;
    // If the path cannot be converted, status keeps its default type, for which exists() is false,
    // so the name is reported as "no such file".
    try {
        status = std::filesystem::status(hostsim::PathFromUtf8(module), ec);
    } catch (const hostsim::Error&) {
        // Not UTF-8: not a file this program can name.
    }
    if (!std::filesystem::exists(status)) throw CommandFailure(module + ": no such file", kExitModule);
    // status() follows links, so a link to a regular file passes, while a folder is refused here.
    if (!std::filesystem::is_regular_file(status)) throw CommandFailure(module + ": not a regular file", kExitModule);

    hostsim::validate::ValidateOptions options;
    options.module = module;
    options.program = hostsim::validate::ProgramPath();
    options.level = args.level;
    // Counting the option tells an explicit --seed 0 from no seed at all. A drawn seed lies
    // between 0 and 999999.
    options.seed = command.count("--seed") != 0 ? args.seed : std::random_device{}() % 1000000;
    // hardware_concurrency() may return 0 when the number is unknown, so at least one job is
    // ensured.
    options.jobs = args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
    options.timeout = args.timeout;
    options.json = args.json;
    options.junit = args.junit;
    options.checks = args.checks;
    options.part = args.part;
    options.onlyCase = args.onlyCase;
    hostsim::validate::Outcome outcome;
    try {
        outcome = hostsim::validate::Validate(options);
    } catch (const hostsim::Error& e) {
        throw CommandFailure(e.what(), ExitCodeOf(e));
    }
    // With 2 failed and 38 passed the message says "2 of 40 checks failed".
    if (outcome.failed != 0) {
        throw CommandFailure(module + ": " + std::to_string(outcome.failed) + " of " +
                                 std::to_string(outcome.failed + outcome.passed) + " checks failed",
                             kExitModule);
    }
}

}  // namespace

void AddValidateCommand(CLI::App& app) {
    // The options keep references to these fields and are filled after this function has returned,
    // so the struct must live on the heap. The callback's copy of the pointer keeps it alive.
    auto args = std::make_shared<ValidateArgs>();
    CLI::App* command = app.add_subcommand(
        "validate", "Drive a module through every command in child processes, with host services failing on purpose");
    command->add_option("MODULE", args->module, "the module file (default: the module built beside varnel-host)");
    command->add_option("--level", args->level, "how deep to go, 1 (quick) to 5 (everything); default 3")
        ->check(CLI::Range(hostsim::validate::kMinLevel, hostsim::validate::kMaxLevel));
    command->add_option("--seed", args->seed, "seed of the generated cases and random sequences (default: a new one)");
    command->add_option("--jobs", args->jobs, "checks run at once (default: every core)")->check(CLI::Range(1u, 1024u));
    command->add_option("--timeout", args->timeout, "seconds a check may run without a word before it counts as hung")
        ->check(CLI::Range(0.5, 86400.0));
    command->add_flag("--json", args->json, "print the results as JSON on stdout (the lines go to stderr)");
    command->add_option("--junit", args->junit, "also write the results to FILE as JUnit XML");
    // Each --check takes one value, so in "--check a mod.so" the second word is left for MODULE.
    // TakeAll gathers the values of repeated options instead of keeping just one.
    command->add_option("--check", args->checks, "run only this check (repeatable); --list names them")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--part", args->part, "run only this part of a check (a scenario, a shard)");
    command->add_option("--case", args->onlyCase, "run only this case, as a failure's rerun line names it");
    command->add_flag("--list", args->list, "list the checks and the levels they run from");
    // An empty group name hides an option from the help text, though it is still parsed.
    command->add_option("--run-check", args->runCheck)->group("");
    command->add_option("--work-dir", args->workDir)->group("");
    command->callback([args, command] { RunValidate(*args, *command); });
}

}  // namespace varnelhost
