/*
 * Runs the chosen checks of a module, each part of a check in a child process, so that a crash or
 * a hang there becomes a recorded failure and the validator goes on. RunChecks queues the parts,
 * worker threads start the children, and Interpret turns a child's lines and its ending into
 * failures, notes and run counts. The results are shared between the workers under one mutex, and
 * the totals are counted once the workers have joined. Validate wraps this with the console lines
 * and the optional JSON and JUnit reports, which are built from the finished Outcome.
 */
#include "hostsim/validate/validator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "hostsim/core/error.h"
#include "hostsim/io/files.h"
#include "hostsim/io/path.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/child_process.h"
#include "nlohmann/json.hpp"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace hostsim::validate {
namespace {

// Lines of a child's stderr shown with a failure.
constexpr size_t kErrorLinesShown = 12;

// Reads the first two bytes and looks for the "MZ" that starts a PE file. A file that is missing
// or shorter than two bytes leaves the facts at their defaults and raises nothing here.
ModuleFacts FactsOf(const std::string& module) {
    ModuleFacts facts;
    try {
        std::ifstream in(PathFromUtf8(module), std::ios::binary);
        char magic[2] = {};
        if (in.read(magic, 2)) facts.isPe = magic[0] == 'M' && magic[1] == 'Z';
    } catch (const Error&) {
        // Not UTF-8: the loading check says what is wrong with it.
    }
    return facts;
}

// Splits at newlines, drops one trailing carriage return per line and leaves out empty lines:
// "a\r\n\nb" gives "a" and "b". A last line without a newline is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// The first line of a sanitizer's report in a child's stderr, "" when there is none.
std::string SanitizerLine(const std::string& errors) {
    for (const std::string& line : Lines(errors)) {
        // AddressSanitizer and its siblings name themselves in their reports, while
        // UndefinedBehaviorSanitizer's lines say "runtime error:" instead, so both texts are
        // looked for.
        if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos) {
            return line;
        }
    }
    return {};
}

// Leaves an argument of harmless characters as it is and puts others in single quotes for a POSIX
// shell. A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty argument becomes '' so that it still counts as an argument.
std::string ShellQuoted(const std::string& arg) {
    const bool plain = !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789-_./=:,+@%") == std::string::npos;
    if (plain) return arg;
    std::string out = "'";
    for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The step a child announced last. It tells where a crash or a hang happened, since a child that
// dies cannot say so itself.
struct Step {
    std::string caseId;
    std::string text;
};

// What one part's child said and how it ended, added to its check's result.
void Interpret(const ChildRun& run, const std::string& check, const std::string& part,
               const ValidateOptions& options, CheckResult& result) {
    std::optional<Step> lastStep;
    std::string crash;
    std::vector<std::string> crashJournal;
    std::vector<std::string>* journal = nullptr;
    bool done = false;
    uint64_t runs = 0;
    // Other parts of the same check may have added failures already. From this index on they
    // belong to this part, which the silent-failure test and the rerun loop below rely on.
    const size_t firstNew = result.failures.size();
    for (const std::string& line : run.lines) {
        if (line.size() < 1) continue;
        const char kind = line[0];
        // A line is a kind letter, one separator and the text. In S and F lines a tab parts the
        // case from the message: "F c7<tab>bad pixel" gives case "c7" and message "bad pixel".
        // Without a tab the whole text is the message and the case stays empty.
        const std::string text = line.size() > 2 ? line.substr(2) : std::string();
        const size_t tab = text.find('\t');
        switch (kind) {
            case 'S':
                lastStep = Step{tab == std::string::npos ? std::string() : text.substr(0, tab),
                                tab == std::string::npos ? text : text.substr(tab + 1)};
                break;
            case 'F':
                result.failures.push_back(Failure{part, tab == std::string::npos ? std::string() : text.substr(0, tab),
                                                  tab == std::string::npos ? text : text.substr(tab + 1), {}, {}});
                // Points into the failures vector, which may move when it grows. That holds
                // because a push in this loop is followed at once by taking the pointer anew. J
                // lines go to the latest failure, or to the crash once a C line has come; before
                // either they are dropped.
                journal = &result.failures.back().journal;
                break;
            case 'J':
                if (journal != nullptr) journal->push_back(text);
                break;
            case 'N':
                result.notes.push_back(part.empty() ? text : part + ": " + text);
                break;
            case 'R':
                // A later R line replaces an earlier one, so the child reports a total and not
                // increments.
                runs = std::strtoull(text.c_str(), nullptr, 10);
                break;
            case 'C':
                crash = text;
                journal = &crashJournal;
                break;
            case 'D':
                done = true;
                break;
            default:
                break;  // nothing else is written on the channel
        }
    }
    result.runs += runs;

    const std::string where = lastStep ? " during: " + lastStep->text : std::string();
    const std::string stepCase = lastStep ? lastStep->caseId : std::string();
    auto fail = [&](const std::string& caseId, const std::string& message, std::vector<std::string> lines) {
        result.failures.push_back(Failure{part, caseId, message, std::move(lines), {}});
    };
    auto errorLines = [&] {
        std::vector<std::string> lines = Lines(run.errors);
        // Keeps the end of stderr, where the cause of death usually stands: of 30 lines the first
        // 18 go and the last 12 stay.
        if (lines.size() > kErrorLinesShown) lines.erase(lines.begin(), lines.end() - kErrorLinesShown);
        for (std::string& line : lines) line = "stderr: " + line;
        return lines;
    };
    // On Windows an unhandled exception ends a process with its status as exit code, such as
    // 0xC0000005 for an access violation. These codes have the top bits set, so the comparison has
    // to be unsigned.
    const bool windowsCrash = run.end == ChildRun::End::Exited && uint32_t(run.code) >= 0xC0000000u;
    switch (run.end) {
        case ChildRun::End::NotStarted:
            fail("", "the check's child could not be started: " + run.why, {});
            break;
        case ChildRun::End::Silent:
            fail(stepCase,
                 "hung: nothing came from the check for " + std::to_string(int(options.timeout)) +
                     " s, so it was killed (a hang)" + where,
                 {});
            break;
        case ChildRun::End::Signalled:
        case ChildRun::End::Exited: {
            // A sanitizer's report says more than the abort it ends with.
            const std::string sanitizer = SanitizerLine(run.errors);
            if (!sanitizer.empty()) {
                std::vector<std::string> lines = crashJournal;
                for (std::string& l : errorLines()) lines.push_back(std::move(l));
                fail(stepCase, "sanitizer report: " + sanitizer + where, std::move(lines));
                break;
            }
            // Three signs of a crash: a signal, a Windows exception code, or a C line the child
            // wrote before it ended. The child's own description is preferred over the name of the
            // exit code.
            if (run.end == ChildRun::End::Signalled || windowsCrash || !crash.empty()) {
                std::vector<std::string> lines = crashJournal;
                for (std::string& l : errorLines()) lines.push_back(std::move(l));
                fail(stepCase, "crashed (" + (crash.empty() ? EndName(run) : crash) + ")" + where, std::move(lines));
                break;
            }
            // 0 and 1 are the codes of a child that ran to its end. Even then the D line must have
            // come, or the child stopped early, and a 1 needs at least one failure from this part
            // to explain it. Failures already read from F lines stand whatever the code is.
            if (run.code != 0 && run.code != 1) {
                fail(stepCase, "the check's child ended with " + EndName(run) + where, errorLines());
            } else if (!done) {
                fail(stepCase, "the check's child ended before finishing" + where, errorLines());
            } else if (run.code == 1 && result.failures.size() == firstNew) {
                fail("", "the check's child failed without saying why", errorLines());
            }
            break;
        }
    }
    // Done last, so that failures added above for crashes and hangs get a rerun line too. Case
    // names that stand for the whole part or for loading are left out of it, because rerunning
    // them means rerunning the part.
    for (size_t i = firstNew; i < result.failures.size(); ++i) {
        Failure& f = result.failures[i];
        const bool wholePart = f.caseId.empty() || f.caseId == "part" || f.caseId == "load" || f.caseId == part;
        f.rerun = RerunLine(options, check, part, wholePart ? std::string() : f.caseId);
    }
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters other than tab and newline are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
                    out += '?';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// A scratch folder for every part, removed when the validator ends.
class ScratchRoot {
public:
    ScratchRoot() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        static std::atomic<unsigned> counter{0};
        // The process id keeps validators running side by side apart, and the counter keeps apart
        // several roots within one process, as in "varnel-validate-1234-0". Without a temporary
        // directory the current one serves.
        root_ = (ec ? std::filesystem::path(".") : base) /
                ("varnel-validate-" +
                 std::to_string(
#if defined(_WIN32)
                     _getpid()
#else
                     getpid()
#endif
                         ) +
                 "-" + std::to_string(counter++));
        std::filesystem::create_directories(root_, ec);
        // create_directories clears ec when it succeeds, so an error left from the lookup of the
        // temporary directory does not end up here.
        if (ec) throw Error(ErrorKind::Output, Utf8FromPath(root_) + ": cannot make the scratch folder");
    }
    ~ScratchRoot() {
        std::error_code ec;
        // The error code form is used because a destructor must not throw; what cannot be removed
        // is left behind.
        std::filesystem::remove_all(root_, ec);
    }
    // The folder is named after the job's index in the queue, so children running at the same time
    // do not share one.
    std::string For(size_t job) const {
        const std::filesystem::path dir = root_ / ("part" + std::to_string(job));
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return Utf8FromPath(dir);
    }

private:
    std::filesystem::path root_;
};

void PrintDone(const CheckResult& result, const ValidateOptions& options) {
    // With JSON asked for, stdout carries the report alone and progress goes to stderr, so that
    // the output can be piped into a parser.
    std::FILE* out = options.json ? stderr : stdout;
    std::fputs(CheckLine(result).c_str(), out);
    std::fflush(out);
}

}  // namespace

// Repeats level and seed, so the rerun meets the same conditions. An empty part or case leaves its
// option out, which widens the rerun to the whole check or the whole part.
std::string RerunLine(const ValidateOptions& options, const std::string& check, const std::string& part,
                      const std::string& caseId) {
    std::string line = "varnel-host validate " + ShellQuoted(options.module) + " --level " +
                       std::to_string(options.level) + " --seed " + std::to_string(options.seed) + " --check " +
                       ShellQuoted(check);
    if (!part.empty()) line += " --part " + ShellQuoted(part);
    if (!caseId.empty()) line += " --case " + ShellQuoted(caseId);
    return line;
}

std::string CheckLine(const CheckResult& result) {
    char head[160];
    const char* verdict = result.skipped ? "SKIP" : result.failures.empty() ? "PASS" : "FAIL";
    // Name and time are padded so that the lines of different checks form columns.
    std::snprintf(head, sizeof head, "%s  %-17s %9s", verdict, result.name.c_str(), Seconds(result.seconds).c_str());
    std::string out = head;
    if (result.runs > 0) out += "  " + std::to_string(result.runs) + (result.runs == 1 ? " run" : " runs");
    if (result.skipped) out += "  (" + result.skipReason + ")";
    out += '\n';
    for (const Failure& f : result.failures) {
        std::string where = f.part;
        // The case is shown if it adds something: "part" and a case named like its part are left
        // out, so the place is not printed twice.
        if (!f.caseId.empty() && f.caseId != "part" && f.caseId != f.part) where += (where.empty() ? "" : " ") + f.caseId;
        out += "      " + (where.empty() ? std::string() : where + ": ") + f.message + '\n';
        for (const std::string& line : f.journal) out += "        | " + line + '\n';
        out += "        rerun: " + f.rerun + '\n';
    }
    return out;
}

std::string SummaryLine(const Outcome& outcome) {
    std::string line = std::to_string(outcome.passed) + " passed, " + std::to_string(outcome.failed) + " failed";
    if (outcome.skipped > 0) line += ", " + std::to_string(outcome.skipped) + " skipped";
    line += "; " + std::to_string(outcome.runs) + " runs";
    // The fault sweep's share of the runs is given apart from the total that includes it.
    for (const CheckResult& r : outcome.checks) {
        if (r.name == "fault-sweep" && !r.skipped) line += " (the fault sweep: " + std::to_string(r.runs) + ")";
    }
    return line + " in " + Seconds(outcome.seconds);
}

std::string JsonReport(const ValidateOptions& options, const Outcome& outcome) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const CheckResult& r : outcome.checks) {
        nlohmann::ordered_json failures = nlohmann::ordered_json::array();
        for (const Failure& f : r.failures) {
            failures.push_back({{"part", f.part},
                                {"case", f.caseId},
                                {"message", f.message},
                                {"journal", f.journal},
                                {"rerun", f.rerun}});
        }
        checks.push_back({{"name", r.name},
                          {"level", r.level},
                          {"result", r.skipped ? "skipped" : r.failures.empty() ? "passed" : "failed"},
                          {"skipReason", r.skipReason},
                          {"seconds", r.seconds},
                          {"runs", r.runs},
                          {"failures", failures},
                          {"notes", r.notes}});
    }
    const nlohmann::ordered_json report = {{"module", options.module}, {"level", options.level},
                                           {"seed", options.seed},     {"passed", outcome.passed},
                                           {"failed", outcome.failed}, {"skipped", outcome.skipped},
                                           {"runs", outcome.runs},     {"seconds", outcome.seconds},
                                           {"checks", checks}};
    // Messages and journals may hold bytes from the module that are not UTF-8. By default dump
    // throws on those; the replace handler puts U+FFFD in their place, so one bad string does not
    // cost the whole report.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string JUnitReport(const Outcome& outcome) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", outcome.seconds);
    const size_t tests = outcome.checks.size();
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"varnel-host validate\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
           std::to_string(outcome.failed) + "\" time=\"" + time + "\">\n";
    out += "  <testsuite name=\"validate\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
           std::to_string(outcome.failed) + "\" skipped=\"" + std::to_string(outcome.skipped) + "\" time=\"" + time +
           "\">\n";
    for (const CheckResult& r : outcome.checks) {
        // Reuses the buffer that held the total time, which is possible because both header
        // elements are already written.
        std::snprintf(time, sizeof time, "%.3f", r.seconds);
        out += "    <testcase classname=\"validate\" name=\"" + XmlEscaped(r.name) + "\" time=\"" + time + "\"";
        if (r.Passed()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        if (r.skipped) {
            out += "      <skipped message=\"" + XmlEscaped(r.skipReason) + "\"/>\n";
        } else {
            std::string details;
            for (const Failure& f : r.failures) {
                details += (f.part.empty() ? "" : f.part + " ") + f.caseId + ": " + f.message + "\n";
                for (const std::string& line : f.journal) details += "  | " + line + "\n";
                details += "  rerun: " + f.rerun + "\n";
            }
            // The attribute carries the first failure's message and the body lists them all.
            // front() needs at least one failure, so a check that is neither passed nor skipped
            // must have one.
            out += "      <failure message=\"" + XmlEscaped(r.failures.front().message) + "\">" + XmlEscaped(details) +
                   "</failure>\n";
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

// Picks checks and parts, runs them on a pool of threads and counts the results. The callback may
// come from a worker thread, but no two calls overlap: skipped checks are reported before the
// workers start, the others under the mutex.
Outcome RunChecks(const ValidateOptions& options, void (*onCheckDone)(const CheckResult&, const ValidateOptions&)) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const ModuleFacts facts = FactsOf(options.module);

    Outcome outcome;
    struct Job {
        // An index into both outcome.checks and infos, which are filled in step. A skipped check
        // therefore takes a place in infos too, or later indexes would point at the wrong check.
        size_t check;
        std::string part;
        int weight;
    };
    std::vector<Job> jobs;
    std::vector<CheckInfo> infos;
    for (const CheckInfo& info : Checks()) {
        if (info.level > options.level) continue;
        if (!options.checks.empty() &&
            std::find(options.checks.begin(), options.checks.end(), info.name) == options.checks.end()) {
            continue;
        }
        CheckResult result;
        result.name = std::string(info.name);
        result.level = info.level;
        if (info.applies != nullptr && !info.applies(facts)) {
            result.skipped = true;
            result.skipReason = "does not apply to this module";
        }
        const size_t index = outcome.checks.size();
        outcome.checks.push_back(result);
        infos.push_back(info);
        if (result.skipped) continue;
        bool any = false;
        for (const std::string& part : PartsOf(info, options.level)) {
            if (!options.part.empty() && part != options.part) continue;
            jobs.push_back(Job{index, part, info.weight});
            any = true;
        }
        // Without this a check whose parts were all filtered out would have no failures and count
        // as passed.
        if (!any) {
            outcome.checks[index].skipped = true;
            outcome.checks[index].skipReason = "it has no part " + options.part + " at this level";
        }
    }
    // Long parts first, so that the short ones fill the gaps.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.weight > b.weight; });

    std::vector<size_t> partsLeft(outcome.checks.size(), 0);
    for (const Job& job : jobs) ++partsLeft[job.check];
    // Starts at the latest possible time, so that the first std::min with the current time
    // replaces it.
    std::vector<Clock::time_point> firstStart(outcome.checks.size(), Clock::time_point::max());
    std::mutex mutex;
    // No worker will ever reach a check without jobs, so it is reported here.
    for (size_t i = 0; i < outcome.checks.size(); ++i) {
        if (partsLeft[i] == 0 && onCheckDone != nullptr) onCheckDone(outcome.checks[i], options);
    }

    const ScratchRoot scratch;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // fetch_add hands each index to one worker, so the queue needs no lock. A worker leaves
        // once its index is past the end.
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
            const Job& job = jobs[j];
            const CheckInfo& info = infos[job.check];
            {
                const std::lock_guard<std::mutex> lock(mutex);
                firstStart[job.check] = std::min(firstStart[job.check], Clock::now());
            }
            std::vector<std::string> args{"validate",   "--run-check", std::string(info.name), "--part",
                                          job.part,     "--level",     std::to_string(options.level),
                                          "--seed",     std::to_string(options.seed),
                                          "--work-dir", scratch.For(j)};
            if (!options.onlyCase.empty()) {
                args.push_back("--case");
                args.push_back(options.onlyCase);
            }
            args.push_back(options.module);
            // Runs outside the lock; holding the mutex here would let the children run one at a
            // time.
            const ChildRun run = RunChild(options.program, args, options.timeout);
            // Covers the result, the count of parts left and the callback, so that parts of one
            // check do not write over each other and printed lines do not mix. The reference below
            // stays valid because outcome.checks no longer grows.
            const std::lock_guard<std::mutex> lock(mutex);
            CheckResult& result = outcome.checks[job.check];
            Interpret(run, result.name, job.part, options, result);
            if (--partsLeft[job.check] == 0) {
                // Wall time from the check's first start to its last end, not the sum of its
                // parts: parts running from 0 to 3 s and from 1 to 5 s give 5 s, not 7.
                result.seconds = std::chrono::duration<double>(Clock::now() - firstStart[job.check]).count();
                if (onCheckDone != nullptr) onCheckDone(result, options);
            }
        }
    };
    // No more threads than jobs, and at least one: 8 allowed with 3 jobs gives 3, and with no jobs
    // a single thread starts and leaves at once.
    const size_t threads = std::max<size_t>(1, std::min<size_t>(options.jobs, jobs.size()));
    std::vector<std::thread> pool;
    for (size_t i = 0; i < threads; ++i) pool.emplace_back(worker);
    // After the join the results can be read without the lock. It also has to come before scratch
    // goes out of scope, which removes the folders the children work in.
    for (std::thread& t : pool) t.join();

    for (const CheckResult& r : outcome.checks) {
        if (r.skipped) {
            ++outcome.skipped;
        } else if (r.failures.empty()) {
            ++outcome.passed;
        } else {
            ++outcome.failed;
        }
        outcome.runs += r.runs;
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

Outcome Validate(const ValidateOptions& options) {
    // Unknown names are refused before anything runs; RunChecks would just match nothing and
    // report zero checks.
    for (const std::string& name : options.checks) {
        if (FindCheck(name) == nullptr) throw Error(ErrorKind::Usage, "--check " + name + ": no such check (--list names them)");
    }
    std::FILE* lines = options.json ? stderr : stdout;
    std::fprintf(lines, "varnel-host validate: %s, level %d, seed %llu, %u jobs\n", options.module.c_str(),
                 options.level, static_cast<unsigned long long>(options.seed), options.jobs);
    std::fflush(lines);
    const Outcome outcome = RunChecks(options, &PrintDone);
    std::fprintf(lines, "%s\n", SummaryLine(outcome).c_str());
    if (options.json) std::fputs(JsonReport(options, outcome).c_str(), stdout);
    if (!options.junit.empty()) {
        const std::string xml = JUnitReport(outcome);
        // The span only views the string, so xml has to live until the write returns.
        WriteFileAtomically(options.junit, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    }
    return outcome;
}

}  // namespace hostsim::validate
