// varnel-host validate, the validator's side: which check parts run, each in
// a child process, several at once; what their children said; the reports
// (a line per check, JSON, JUnit) and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim::validate {

struct ValidateOptions {
    std::string module;                // the module file
    std::string program;               // this program, started again for every part
    int level = 3;
    uint64_t seed = 1;
    unsigned jobs = 1;                 // children at once
    double timeout = 60;               // seconds a child may stay silent
    bool json = false;                 // JSON on stdout, the lines on stderr
    std::string junit;                 // a JUnit XML file to write, "" for none
    std::vector<std::string> checks;   // only these, "" for all
    std::string part;                  // only this part
    std::string onlyCase;              // only this case
};

struct Failure {
    std::string part;
    std::string caseId;
    std::string message;
    std::vector<std::string> journal;  // the last host calls before it
    std::string rerun;                 // a command line that runs just this case
};

struct CheckResult {
    std::string name;
    int level = 1;
    bool skipped = false;
    std::string skipReason;
    double seconds = 0;
    uint64_t runs = 0;
    std::vector<Failure> failures;
    std::vector<std::string> notes;
    bool Passed() const { return !skipped && failures.empty(); }
};

struct Outcome {
    std::vector<CheckResult> checks;
    int passed = 0, failed = 0, skipped = 0;
    uint64_t runs = 0;
    double seconds = 0;
};



// Runs every check of the level (or those named), prints the lines and the
// summary, writes the reports asked for. Every check passed when the
// outcome's failed count is 0.
Outcome Validate(const ValidateOptions& options);

// The pieces of Validate, for tests.
Outcome RunChecks(const ValidateOptions& options, void (*onCheckDone)(const CheckResult&, const ValidateOptions&));
std::string CheckLine(const CheckResult& result);
std::string SummaryLine(const Outcome& outcome);
std::string JsonReport(const ValidateOptions& options, const Outcome& outcome);
std::string JUnitReport(const Outcome& outcome);
// A command line of varnel-host that reruns one case, quoted for a POSIX shell.
std::string RerunLine(const ValidateOptions& options, const std::string& check, const std::string& part,
                      const std::string& caseId);

}  // namespace hostsim::validate
