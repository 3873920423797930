// The child's side of a check part: what it was asked to run, and how it
// reports to the validator. Every report is one line on a pipe of its own
// (the module's own stdout is sent to stderr), so the validator sees each
// step before it is taken and knows where a crash or a hang happened.
//
// Lines: "S case<TAB>step", "F case<TAB>message", "J journal entry" (after a failure
// or a crash), "N note", "R runs so far", "C crash description", "D" (done).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {
class Journal;
class LoadedModule;
}  // namespace hostsim

namespace hostsim::validate {

struct PartRequest {
    std::string check;
    std::string part;
    std::string onlyCase;  // "" for every case
    std::string module;
    std::string workDir;   // scratch folder of this part, made and removed by the validator
    int level = 3;
    uint64_t seed = 1;
};

// Thrown by a check that cannot go on (the module does not load, say) after
// it has reported why.
struct PartAborted {};

class Context {
public:
    explicit Context(PartRequest request);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int Level() const { return request_.level; }
    uint64_t Seed() const { return request_.seed; }
    const std::string& Part() const { return request_.part; }
    const std::string& ModulePath() const { return request_.module; }
    const std::string& WorkDir() const { return request_.workDir; }

    // The module, loaded on first use; a module that does not load is a
    // failure of the part (PartAborted).
    LoadedModule& Module();

    // Whether a case is to run: all of them, or the one --case names.
    bool Wants(std::string_view caseId) const;

    // Progress: the step about to be taken, and the case it belongs to (so
    // that a crash or a hang in it can be rerun alone).
    void Step(std::string_view caseId, std::string_view text);
    // A failed case, with the tail of the watched journal, or with the host
    // calls given (those of a run whose instance is gone).
    void Fail(std::string_view caseId, std::string_view message, const std::vector<std::string>* calls = nullptr);
    void Note(std::string_view text);
    // Runs made (the sweep's size); reported as they accumulate.
    void AddRuns(uint64_t count = 1);
    size_t Failures() const { return failures_; }

    // The journal whose last entries a failure or crash shows (null: none).
    void Watch(Journal* journal);

    // The end of the part: the run count and "done".
    void Finish();

private:
    void Line(char kind, std::string_view text);

    PartRequest request_;
    std::unique_ptr<LoadedModule> module_;
    std::mutex mutex_;
    uint64_t runs_ = 0;
    uint64_t reportedRuns_ = 0;
    size_t failures_ = 0;
};

// The last host calls of a journal, as a failure shows them.
std::vector<std::string> JournalTail(const Journal& journal);

// The child's main: installs the crash handlers, takes the protocol pipe
// from stdout, runs the part and returns the process's exit code (0 when
// every case passed, 1 when one failed, 2 when the request is wrong).
int RunPart(const PartRequest& request);

}  // namespace hostsim::validate
