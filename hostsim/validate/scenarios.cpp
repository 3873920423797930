/*
 * Runs the module's commands on a real host instance with one fault plan armed and lists where
 * they part from the models. A Run prepares the host without faults, lets UnderPlan arm the plan,
 * perform the command and take the counts, and copies what the command left behind. Then a
 * SimulatedHost with the same plan walks the matching model, and JudgeResult, the state checks and
 * JudgeCounts compare the two. The model must be walked to its end before the counts are judged.
 * MakeScenario builds a scenario from the names SweepScenarios lists.
 */
#include "hostsim/validate/scenarios.h"

#include <cstring>

#include "hostlibs/control/dialog_control.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/session.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/expected_frame.h"
#include "hostsim/validate/matte_files.h"
#include "hostsim/validate/session_support.h"

namespace hostsim::validate {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The suites the module asked the broker for, from the journal.
std::set<std::string> AcquiredSuites(const Journal& journal) {
    std::set<std::string> suites;
    for (const JournalEntry& e : journal.Find("Acquire")) {
        // An entry without arguments names no suite and is passed over.
        if (e.args.empty()) continue;
        std::string name = e.args[0];
        // The size test keeps a lone quote mark from being taken for both ends. The set then holds
        // each suite once, however often it was asked for.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        suites.insert(name);
    }
    return suites;
}

// Holds a command's answer against the documented one. exact: the answer is
// the documented one, so what comes with it (message, state) is checked too.
// A non-zero answer where the documents give 0 is a clean error, accepted
// when nothing is left behind; 0 where they give an error is not.
bool JudgeResult(const Documented& model, const char* command, int32_t result, const std::string& message,
                 std::vector<std::string>& problems) {
    // No answer is documented, so there is nothing to compare; false also keeps the caller from
    // checking state against defaults.
    if (model.anyResult) return false;
    if (model.result != 0 && result == 0) {
        problems.push_back(std::string(command) + " answered 0 where the documents give " + CodeName(model.result) +
                           ": the failure is reported as success");
        return false;
    }
    // Another error code than the documented one adds no problem, here or in the message check. If
    // 4 is documented and the module answers 516, the caller merely skips the exact state checks.
    if (result != model.result) return false;
    // Without a documented message the text must be empty, so a stray message is a problem too. A
    // wrong message still returns true: the answer itself was right.
    const std::string want = model.message ? model.messageText : std::string();
    if (message != want) {
        problems.push_back(std::string(command) + " left the message " + Quoted(message) + " where the documents give " +
                           Quoted(want));
    }
    return true;
}

// Called whatever JudgeResult said, since a command that gives another error is still held to the
// documented calls. Models that leave the calls open are skipped.
void JudgeCounts(const Documented& model, const SimulatedHost& host, const ScenarioRun& run,
                 std::vector<std::string>& problems) {
    if (!model.countsKnown) return;
    if (const std::string difference = CompareCounts(host, run.counts); !difference.empty()) {
        problems.push_back(difference);
    }
}

// Arms the plan on a clean count, runs the act, and takes the counts before
// anything else calls the host.
template <typename Act>
void UnderPlan(Instance& instance, const FaultPlan& plan, ScenarioRun& run, Act&& act) {
    // Calls made while preparing the host would otherwise shift the plan's nth, and the journal
    // would mix them with the act's own.
    instance.faults().Reset();
    instance.journal().Clear();
    plan.Apply(instance.faults());
    // A throw is recorded as a problem and the run goes on, so the counts are still taken.
    // Variables the act had not yet set keep the values the caller gave them.
    try {
        act();
    } catch (const Error& e) {
        run.problems.push_back(std::string("the host refused: ") + e.what());
    } catch (const std::exception& e) {
        // Nothing thrown may leave EffectMain: the host is plain C on the other side.
        run.problems.push_back(std::string("an exception reached the host: ") + e.what());
    }
    run.counts = CountsOf(instance.faults());
    run.suites = AcquiredSuites(instance.journal());
    run.calls = JournalTail(instance.journal());
    // Comes after the copies above, which read the same counters; the clean-up that follows in the
    // callers calls the host again and must not show in them.
    instance.faults().Reset();
}

// --- global set-up and set-down --------------------------------------------------------

class GlobalSetupScenario : public Scenario {
public:
    GlobalSetupScenario(Context& context, uint32_t appId, bool openLeavesReference)
        : context_(context), appId_(appId), openLeaves_(openLeavesReference) {}

    // Set-up and set-down run under one plan, so nth counts through both: a plan for the first
    // DisposeHandle call strikes in set-down if set-up went well.
    ScenarioRun Run(const FaultPlan& plan) override {
        ScenarioRun run;
        std::vector<std::string>& problems = run.problems;
        const LoadedModule& module = context_.Module();
        // The host libraries keep state outside the Instance, so a fresh Instance alone does not
        // give a fresh start.
        DialogHost::ResetHostLibraries();
        Instance instance(module.Entry(), module.Registration().matchName);
        instance.In().appId = appId_;
        // The simulated host and the model must agree on what a failed open does to the reference;
        // the flag has the opposite sense here.
        instance.strings().nullRefOnOpenFailure = !openLeaves_;
        // Values a failed set-up must leave as they are.
        constexpr uint32_t kVersionBefore = 0x5A5A5A5A;
        // A marker that set-up has to overwrite on success and leave alone on failure, so both
        // cases can be told apart afterwards.
        instance.Out().version = kVersionBefore;
        context_.Watch(&instance.journal());
        int32_t setup = 0, setdown = 0;
        std::string message;
        uint32_t flags = 0, version = 0;
        vk::Handle inBlock = nullptr, outBlock = nullptr;
        // The results of set-up are copied out before set-down runs, because set-down clears
        // globalData and the message is cleared between the two.
        UnderPlan(instance, plan, run, [&] {
            setup = instance.Call(vk::kCmdGlobalSetup);
            message = instance.Message();
            flags = instance.Out().outFlags;
            version = instance.Out().version;
            inBlock = instance.In().globalData;
            outBlock = instance.Out().globalData;
            // A host sends set-down whatever set-up answered; with no block it must do nothing.
            instance.ClearMessage();
            setdown = instance.Call(vk::kCmdGlobalSetdown);
        });
        // The journal belongs to the local instance, so the context lets go of it before that
        // instance is destroyed.
        context_.Watch(nullptr);

        SimulatedHost host(plan);
        const SetupModel model = ModelGlobalSetup(host, appId_, openLeaves_);
        // Walks on with the same host, as the real counts cover both commands too.
        ModelGlobalSetdown(host, model);
        if (JudgeResult(model, "global set-up", setup, message, problems)) {
            // Success needs every bit of the mask, while a failed set-up may not show a single
            // one; hence the two different tests.
            const bool hasFlags = (flags & vk::kOutFlagsGlobal) == vk::kOutFlagsGlobal;
            if (model.flagsGlobal && !hasFlags) problems.push_back("global set-up did not report the global flags");
            if (!model.flagsGlobal && (flags & vk::kOutFlagsGlobal) != 0)
                problems.push_back("a failed global set-up reported the global flags");
            if (model.flagsGlobal && version != vk::kModuleVersion)
                problems.push_back("global set-up reported the version " + std::to_string(version));
            if (!model.flagsGlobal && version != kVersionBefore)
                problems.push_back("a failed global set-up wrote the version");
            // The same non-null pointer must stand in the input and the output record. After a
            // failure before the block was made, both must still be null.
            if (model.blockMade && (inBlock == nullptr || inBlock != outBlock))
                problems.push_back("global set-up did not record its block in both records");
            if (!model.blockMade && (inBlock != nullptr || outBlock != nullptr))
                problems.push_back("a failed global set-up wrote globalData");
        }
        // Judged whatever set-up answered: set-down has to return 0 and leave both pointers null
        // even when there was no block to release.
        if (setdown != vk::kErrNone) problems.push_back("global set-down answered " + CodeName(setdown));
        if (instance.In().globalData != nullptr || instance.Out().globalData != nullptr)
            problems.push_back("global set-down left globalData set");
        JudgeCounts(model, host, run, problems);
        // The host gives up the parameters it holds before the balance is read for leftovers.
        instance.params().ReleaseParams();
        if (const std::string left = instance.balance().Leftovers(); !left.empty())
            problems.push_back("left behind after set-down: " + left);
        return run;
    }

private:
    Context& context_;
    uint32_t appId_;
    bool openLeaves_;
};

// --- parameter set-up -------------------------------------------------------------------

class ParamsSetupScenario : public Scenario {
public:
    ParamsSetupScenario(Context& context, uint32_t appId) : context_(context), appId_(appId) {}

    // Global set-up runs first with no fault armed, so the plan's nth counts from the first call
    // of parameter set-up: "AddParam#2" is the second parameter's, whatever came before.
    ScenarioRun Run(const FaultPlan& plan) override {
        ScenarioRun run;
        std::vector<std::string>& problems = run.problems;
        const LoadedModule& module = context_.Module();
        DialogHost::ResetHostLibraries();
        Instance instance(module.Entry(), module.Registration().matchName);
        instance.In().appId = appId_;
        context_.Watch(&instance.journal());
        // Without a working set-up the parameter command cannot be judged, so this is reported as
        // a problem of its own and the run ends.
        if (const int32_t setup = instance.Call(vk::kCmdGlobalSetup); setup != vk::kErrNone) {
            problems.push_back("global set-up answered " + CodeName(setup) + " with nothing failing");
            return run;
        }
        // Neither the documented 4 nor a likely default, so a failed command that writes numParams
        // is noticed.
        constexpr int32_t kNumParamsBefore = -7;
        instance.Out().numParams = kNumParamsBefore;
        instance.ClearMessage();
        int32_t result = 0;
        UnderPlan(instance, plan, run, [&] { result = instance.Call(vk::kCmdParamsSetup); });
        const std::string message = instance.Message();
        const int32_t numParams = instance.Out().numParams;
        std::vector<int32_t> types;
        // Copied now, because ReleaseParams below empties what the host holds.
        for (const HeldParam& held : instance.params().Held()) types.push_back(held.paramType);

        SimulatedHost host(plan);
        const Documented model = ModelParamsSetup(host);
        if (JudgeResult(model, "parameter set-up", result, message, problems)) {
            if (result == vk::kErrNone) {
                // The reported count is one above the number of parameters the host was handed,
                // which is checked next.
                if (numParams != 4) problems.push_back("numParams is " + std::to_string(numParams) + ", not 4");
                const std::vector<int32_t> documented{vk::kParamTypeArbitrary, vk::kParamTypePopup,
                                                      vk::kParamTypeCheckbox};
                // The comparison includes the order: arbitrary data, popup, checkbox.
                if (types != documented) problems.push_back("the host holds other parameters than the three documented");
            } else {
                if (numParams != kNumParamsBefore) problems.push_back("a failed parameter set-up wrote numParams");
                // A refusal of the second AddParam must leave exactly one parameter held, 2 - 1; a
                // different number means the module went on after it or added too few before.
                if (plan.kind == FaultPlan::Kind::Call && plan.service == "AddParam" &&
                    types.size() != size_t(plan.nth - 1)) {
                    problems.push_back("the host holds " + std::to_string(types.size()) +
                                       " parameters after the refusal, not the " + std::to_string(plan.nth - 1) +
                                       " added before it");
                }
            }
        }
        JudgeCounts(model, host, run, problems);
        // By now run.counts is fixed, so neither this release nor the set-down after it enters the
        // comparison.
        instance.params().ReleaseParams();
        (void)instance.Call(vk::kCmdGlobalSetdown);
        context_.Watch(nullptr);
        if (const std::string left = instance.balance().Leftovers(); !left.empty())
            problems.push_back("left behind after set-down: " + left);
        return run;
    }

private:
    Context& context_;
    uint32_t appId_;
};

// --- the path parameter's data requests --------------------------------------------------

class DataRequestsScenario : public Scenario {
public:
    explicit DataRequestsScenario(Context& context) : context_(context) {}

    // Chains the requests so that each feeds the next: new fills made[0], copy makes made[1] from
    // it, flatten writes that to flat, unflatten makes made[2] from flat, and dispose gives all
    // three back. A request that fails early therefore shows up again in later ones.
    ScenarioRun Run(const FaultPlan& plan) override {
        ScenarioRun run;
        std::vector<std::string>& problems = run.problems;
        std::unique_ptr<Session> session = FreshSession(context_, vk::kAppIdHlDn);
        Instance& instance = session->instance();
        context_.Watch(&instance.journal());
        const int32_t pathIndex = instance.params().IndexOf(vk::kParamTypeArbitrary);
        const HeldParam* path = instance.params().HeldAt(pathIndex);
        if (path == nullptr) {
            problems.push_back("the module added no arbitrary-data parameter");
            return run;
        }
        // The module's own refcon, as it stated it in the parameter's definition; with a foreign
        // one, new and dispose are documented to fail.
        const uint64_t refcon = path->Definition().u.arb.refcon;
        void* made[3] = {nullptr, nullptr, nullptr};
        uint32_t flatSize = 0;
        uint8_t flat[vk::kPathBlockSize] = {};
        int32_t results[6] = {};
        static const char* const kNames[6] = {"new", "flat size", "copy", "flatten", "unflatten", "dispose"};
        // Each request on its own: none of them may call the host.
        std::string calledHost;
        UnderPlan(instance, plan, run, [&] {
            int index = 0;
            auto request = [&](int32_t selector, vk::ArbOperand a, vk::ArbOperand b, vk::ArbOperand c) {
                vk::ArbCallbackRecord record{};
                record.selector = selector;
                record.refcon = refcon;
                record.first = a;
                record.second = b;
                record.third = c;
                // Clears per request, so the journal UnderPlan reads at the end covers the last
                // request alone. The counts are not affected: they come from the faults.
                instance.journal().Clear();
                const int32_t result = instance.arb().ArbRequest(record);
                // The first entry is taken to be the request itself; a second one is a call into
                // the host. Only the first offender is kept.
                if (instance.journal().Entries().size() > 1 && calledHost.empty()) {
                    // Up to three dispose requests bring index to 5, 6 and 7, and all of them are
                    // named "dispose".
                    calledHost = std::string("the ") + kNames[std::min(index, 5)] + " request called " +
                                 instance.journal().Entries()[1].name;
                }
                ++index;
                return result;
            };
            auto ptr = [](void* p) { vk::ArbOperand o{}; o.ptr = p; return o; };
            auto bits = [](uint64_t v) { vk::ArbOperand o{}; o.bits = v; return o; };
            results[0] = request(vk::kArbNew, ptr(&made[0]), {}, {});
            results[1] = request(vk::kArbFlatSize, {}, ptr(&flatSize), {});
            results[2] = request(vk::kArbCopy, ptr(made[0]), ptr(&made[1]), {});
            // The size passed is also the size of the flat array, so a module that keeps to it
            // stays inside.
            results[3] = request(vk::kArbFlatten, ptr(made[1]), bits(vk::kPathBlockSize), ptr(flat));
            results[4] = request(vk::kArbUnflatten, bits(vk::kPathBlockSize), ptr(flat), ptr(&made[2]));
            results[5] = vk::kErrNone;
            // The three disposals share one result: a single failure turns it to -1, but the
            // remaining blocks are still disposed of. Blocks that were not made are skipped.
            for (void* block : made) {
                if (block != nullptr && request(vk::kArbDispose, ptr(block), {}, {}) != vk::kErrNone) results[5] = -1;
            }
        });
        if (!calledHost.empty()) problems.push_back(calledHost);
        for (int i = 0; i < 6; ++i) {
            if (results[i] != vk::kErrNone)
                problems.push_back(std::string("the ") + kNames[i] + " request answered " + CodeName(results[i]));
        }
        if (made[0] == nullptr || made[1] == nullptr || made[2] == nullptr) problems.push_back("a request made no value");
        if (flatSize != vk::kPathBlockSize) problems.push_back("the flat size is " + std::to_string(flatSize));
        // The requests are the module's own heap's business: no host call at all.
        SimulatedHost host(plan);
        // This host was asked nothing, so every documented service is expected to have been called
        // 0 times.
        JudgeCounts(Documented{}, host, run, problems);
        context_.Watch(nullptr);
        GiveBack(*session, problems);
        return run;
    }

private:
    Context& context_;
};

// --- a render ----------------------------------------------------------------------------

class RenderScenario : public Scenario {
public:
    // Layer, matte file and placement are made once and serve every Run, so runs under different
    // plans are held against the same pictures.
    RenderScenario(Context& context, uint32_t appId, bool fitted)
        : context_(context), appId_(appId), fitted_(fitted), files_(context.WorkDir()) {
        // The layer and the noise matte draw on the context's seed through different masks, so
        // they are not the same noise.
        layer_ = NoiseLayer(kWidth, kHeight, context.Seed() ^ 0x5EED);
        // 40x14 into the 24x16 layer is reduced to 24x8 and placed from row 4 to row 12, leaving a
        // strip above and below. The layer-sized picture needs no scaling and takes the identity
        // path.
        design_.width = fitted ? 40 : kWidth;
        design_.height = fitted ? 14 : kHeight;
        if (fitted) {
            design_.kind = MatteDesign::Kind::Quadrants;
            // The four colours differ from one another in every component, so a swapped quadrant
            // or channel changes the expected frame.
            const uint8_t colours[4][4] = {{250, 10, 20, 200}, {30, 240, 60, 90}, {70, 80, 230, 255}, {128, 128, 128, 7}};
            std::memcpy(design_.colours, colours, sizeof colours);
        } else {
            design_.kind = MatteDesign::Kind::Noise;
            design_.seed = context.Seed() ^ 0x3A77E;
        }
        picture_ = MattePicture(design_);
        path_ = files_.Write(picture_);
        placement_ = reference::PlaceMatte(kWidth, kHeight, reference::Ratios{}, design_.width, design_.height, 1, 1);
        // Both kernels: alpha on the layer-sized matte, luma reversed on the fitted one.
        method_ = fitted ? 2 : 1;
        reverse_ = fitted ? 1 : 0;
    }

    // Choosing the matte and setting the parameters happens before UnderPlan, so the host calls
    // they cause neither count nor meet the fault.
    ScenarioRun Run(const FaultPlan& plan) override {
        ScenarioRun run;
        std::vector<std::string>& problems = run.problems;
        std::unique_ptr<Session> session = FreshSession(context_, appId_);
        Instance& instance = session->instance();
        session->ChooseMatte(path_);
        session->SetValueOf(instance.params().IndexOf(vk::kParamTypePopup), method_);
        session->SetReverse(reverse_ != 0);
        context_.Watch(&instance.journal());
        Frame frame;
        UnderPlan(instance, plan, run, [&] { frame = session->RenderFrame(layer_); });

        SimulatedHost host(plan);
        // The three constants state what this session has arranged: the right output format, a
        // stored path and a readable file. Only the placement decides which way the model goes.
        const RenderModel model = ModelRender(host, appId_, true, true, true, placement_.identity);
        // Where an error is documented and the module gives a different one, the frame is still
        // checked. Where 0 is documented and the module gives an error, it is not.
        if (JudgeResult(model, "render", frame.result, frame.message, problems) || (model.result != 0 && frame.result != 0)) {
            // cleared and copied carry a failed FillWorld or CopyWorld into the expected matte, as
            // the module keys with what it has and does not stop.
            const MatteWorld matte = fitted_ ? FittedMatte(design_, kWidth, kHeight, placement_.destination,
                                                           model.cleared, model.copied)
                                             : DecodedMatte(picture_);
            // The frame kind comes from the model: copied, black, untouched or keyed with this
            // matte.
            if (const std::string diff = CheckFrame(frame, model.frame, &matte, method_, reverse_); !diff.empty())
                problems.push_back(diff);
        }
        JudgeCounts(model, host, run, problems);
        context_.Watch(nullptr);
        GiveBack(*session, problems);
        return run;
    }

private:
    // Small enough for each run to be quick, and the values the fitted case above is worked out
    // from.
    static constexpr uint32_t kWidth = 24, kHeight = 16;
    Context& context_;
    uint32_t appId_;
    bool fitted_;
    MatteFiles files_;
    Image layer_;
    MatteDesign design_;
    Image picture_;
    std::string path_;
    reference::Placement placement_;
    int32_t method_ = 1, reverse_ = 0;
};

// --- the options dialog ------------------------------------------------------------------

class DialogScenario : public Scenario {
public:
    // Two different paths, so the checks can tell a path refreshed from the registration from one
    // chosen in the dialog. They serve as names here; no picture is written to them.
    explicit DialogScenario(Context& context)
        : context_(context), registered_(context.WorkDir() + "/registered.png"),
          chosen_(context.WorkDir() + "/chosen.png") {}

    ScenarioRun Run(const FaultPlan& plan) override {
        ScenarioRun run;
        std::vector<std::string>& problems = run.problems;
        std::unique_ptr<Session> session = FreshSession(context_, vk::kAppIdHlDn);
        Instance& instance = session->instance();
        const int32_t index = instance.params().IndexOf(vk::kParamTypeArbitrary);
        // Registered before the plan is armed, to give the dialog something to refresh the stored
        // path from.
        instance.registrations().RegisterFile(vk::kFileRegistrationKey, registered_);
        // Zeroed so that a change flag seen afterwards was set during the dialog.
        instance.params().Value(index).changeFlags = 0;
        instance.ClearMessage();
        context_.Watch(&instance.journal());
        int32_t result = 0;
        UnderPlan(instance, plan, run, [&] { result = instance.dialog().ChooseMatte(chosen_); });
        const std::string message = instance.Message();
        const std::string stored = instance.params().MattePath();
        const bool flagged = (instance.params().Value(index).changeFlags & vk::kChangeFlagChanged) != 0;
        const std::string registered =
            instance.registrations().RegisteredPath(vk::kFileRegistrationKey).value_or(std::string());
        // Has to be read before the libraries are reset just below, as the record is theirs and
        // not the session's.
        const tarnview::control::DialogRecord record = tarnview::control::LastDialog();
        // Drops the answer a failed run left queued.
        DialogHost::ResetHostLibraries();

        SimulatedHost host(plan);
        // True for a planned failure of the allocator alone. The dialog's own run is a documented
        // service, and ModelDialog finds its failure by counting.
        const bool libraryFault =
            plan.kind == FaultPlan::Kind::Call && !DocumentedService(plan.service);
        const DialogModel model = ModelDialog(host, libraryFault);
        // What a failed dialog may leave stored: the registered path if the refresh worked,
        // otherwise the empty path of a fresh session.
        const std::string refreshed = model.refreshed ? registered_ : std::string();
        // JudgeResult does not fit here, because the model's result stays 0 although any non-zero
        // answer is accepted. The path may have been refreshed, but the chosen one must be neither
        // stored, flagged nor registered.
        if (model.cleanError) {
            if (result == vk::kErrNone) {
                problems.push_back("the dialog answered 0 although " + plan.Describe() +
                                   ": the failure is reported as success");
            }
            if (stored != refreshed || flagged) problems.push_back("a failed dialog changed the path to " + Quoted(stored));
            if (registered != registered_) problems.push_back("a failed dialog registered " + Quoted(registered));
        } else if (JudgeResult(model, "the dialog", result, message, problems)) {
            if (stored != chosen_) problems.push_back("the stored path is " + Quoted(stored) + ", not the chosen one");
            if (!flagged) problems.push_back("the path parameter is not marked changed");
            // When the registration fails, the old entry stays although the chosen path is already
            // stored in the parameter.
            const std::string want = model.registered ? chosen_ : registered_;
            if (registered != want) problems.push_back("the registered path is " + Quoted(registered) + ", not " + Quoted(want));
            const std::string texts[2] = {instance.fileSuite().FilterText(0), instance.fileSuite().FilterText(1)};
            // Checked first, since the texts below are read from filter 0. The host supplies two
            // of its three texts; the third must stay empty.
            if (record.filters.size() != 1) {
                problems.push_back("the dialog was given " + std::to_string(record.filters.size()) + " filters, not 1");
            } else {
                for (int i = 0; i < 2; ++i) {
                    // The host's texts carry their NUL; the dialog shows the text before it.
                    const std::string want_text = model.filters[i] ? std::string(texts[i].c_str()) : std::string();
                    if (record.filters[0][size_t(i)] != want_text)
                        problems.push_back("filter text " + std::to_string(i + 1) + " is " +
                                           Quoted(record.filters[0][size_t(i)]) + ", not " + Quoted(want_text));
                }
                if (!record.filters[0][2].empty()) problems.push_back("the filter's third text is not empty");
            }
        }
        // Has no effect after a failed dialog run, where the model leaves the calls open.
        JudgeCounts(model, host, run, problems);
        context_.Watch(nullptr);
        GiveBack(*session, problems);
        return run;
    }

private:
    Context& context_;
    std::string registered_, chosen_;
};

// An empty or unknown suffix gives the default host, so a mistyped one is not reported.
uint32_t AppIdOf(const std::string& suffix) {
    if (suffix == "HHdn") return vk::kAppIdHHdn;
    if (suffix == "other") return vk::FourCc("Xtrn");
    return vk::kAppIdHlDn;
}

}  // namespace

// Codes without a text of their own come out as the bare number. The numbers in the texts are
// written by hand and must follow the constants.
std::string CodeName(int32_t code) {
    switch (code) {
        case vk::kErrNone: return "0";
        case vk::kErrOutOfMemory: return "4 (out of memory)";
        case vk::kErrWrongArbParam: return "512 (wrong arbitrary-data parameter)";
        case vk::kErrWrongPixelFormat: return "514 (wrong pixel format)";
        case vk::kErrSuiteUnavailable: return "516 (suite unavailable)";
        default: return std::to_string(code);
    }
}

// Each name must be one MakeScenario understands. Level 4 and above repeat some scenarios under
// other host ids, given after the '@'.
std::vector<std::string> SweepScenarios(int level) {
    std::vector<std::string> names{"global-setup", "params-setup", "data-requests", "render-layer-sized",
                                   "render-fitted", "dialog"};
    if (level >= 4) {
        for (const char* extra : {"global-setup@HHdn", "global-setup@other", "render-layer-sized@HHdn",
                                  "render-fitted@other"}) {
            names.push_back(extra);
        }
    }
    return names;
}

// A factory of its own because openLeavesReference cannot be put in a name: MakeScenario passes
// true for it.
std::unique_ptr<Scenario> MakeGlobalSetupScenario(Context& context, uint32_t appId, bool openLeavesReference) {
    return std::make_unique<GlobalSetupScenario>(context, appId, openLeavesReference);
}

std::unique_ptr<Scenario> MakeScenario(Context& context, const std::string& name) {
    const size_t at = name.find('@');
    // Without an '@' at is npos, and substr then returns the whole name.
    const std::string base = name.substr(0, at);
    const uint32_t appId = AppIdOf(at == std::string::npos ? std::string() : name.substr(at + 1));
    if (base == "global-setup") return MakeGlobalSetupScenario(context, appId, true);
    if (base == "params-setup") return std::make_unique<ParamsSetupScenario>(context, appId);
    // This scenario and the dialog fix their own host id, so a suffix on their names changes
    // nothing.
    if (base == "data-requests") return std::make_unique<DataRequestsScenario>(context);
    if (base == "render-layer-sized") return std::make_unique<RenderScenario>(context, appId, false);
    if (base == "render-fitted") return std::make_unique<RenderScenario>(context, appId, true);
    if (base == "dialog") return std::make_unique<DialogScenario>(context);
    // An unknown base name gives null, which the caller has to test for.
    return nullptr;
}

}  // namespace hostsim::validate
