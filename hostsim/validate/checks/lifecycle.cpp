// Lifecycle: set-up and set-down in each kind of host, set-up failing at each
// step with the documented answers and nothing left, set-down without a
// block, the commands without a handler touching nothing, the module loaded
// and unloaded again and again, and several instances side by side.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/matte_files.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/session_support.h"

namespace hostsim::validate {
namespace {

// Five groups of cases run one after another from RunLifecycle, all on the module the context
// names. A case has an id that Wants can filter, is announced with Step, gathers its problems in a
// list and reports them as one failure. Cases that render share the SmallKey helpers: one derives
// a layer, matte file and settings from a seed, the other renders them and compares the frame with
// the reference. Where a journal is watched, the watch is cleared before the instance that owns
// the journal goes away.
struct SetupCase {
    const char* plan;
    bool openLeavesReference;
    const char* what;
};

// Set-up failing at each of its steps, as the documents list them.
constexpr SetupCase kSetupFailures[] = {
    {"OpenStringTable#1:7", true, "the string table does not open (reference left)"},
    {"OpenStringTable#1:7", false, "the string table does not open (reference nulled)"},
    {"NewHandle#1:1", true, "no handle for the global block"},
    {"NewHandle#2:1", true, "no handle for the luma table"},
    {"missing:pixel-format", true, "no pixel format suite"},
    {"null:pixel-format", true, "the pixel format suite left null"},
    {"no-broker", true, "no suite broker"},
    {"ClearPixelFormats#1:7", true, "clearing the pixel formats fails"},
    {"AddPixelFormat#1:7", true, "adding the pixel format fails"},
    {"Release#1:7", true, "releasing the pixel format suite fails"},
};

// The name goes into the case id, as in "setup@HlDn"; the third host has an id that is neither of
// the two named ones.
struct Host {
    const char* name;
    uint32_t appId;
};
constexpr Host kHosts[] = {{"HlDn", vk::kAppIdHlDn}, {"HHdn", vk::kAppIdHHdn}, {"other", vk::FourCc("Xtrn")}};

void SetupCases(Context& context) {
    for (const Host& host : kHosts) {
        const std::string id = std::string("setup@") + host.name;
        if (!context.Wants(id)) continue;
        context.Step(id, std::string("set-up and set-down in host ") + host.name);
        const ScenarioRun run = MakeGlobalSetupScenario(context, host.appId, true)->Run(FaultPlan{});
        context.AddRuns();
        if (!run.problems.empty()) context.Fail(id, Joined(run.problems), &run.calls);
    }
    for (const SetupCase& c : kSetupFailures) {
        // Two rows share the plan OpenStringTable#1:7, so the suffix keeps their ids apart: one
        // ends in "#1:7", the other in "#1:7/null-ref".
        const std::string id = std::string("setup-fails/") + c.plan + (c.openLeavesReference ? "" : "/null-ref");
        if (!context.Wants(id)) continue;
        context.Step(id, c.what);
        // The parse result is dereferenced directly, so each row of the table must hold a plan
        // that FaultPlan::Parse accepts.
        const ScenarioRun run = MakeGlobalSetupScenario(context, vk::kAppIdHlDn, c.openLeavesReference)
                                    ->Run(*FaultPlan::Parse(c.plan));
        context.AddRuns();
        if (!run.problems.empty()) context.Fail(id, std::string(c.what) + ": " + Joined(run.problems), &run.calls);
    }
}

// Uses a bare Instance and makes set-down its very first command, so no earlier set-up can have
// left a global block.
void SetdownWithoutBlock(Context& context) {
    const std::string id = "setdown-without-block";
    if (!context.Wants(id)) return;
    context.Step(id, "global set-down with no block");
    const LoadedModule& module = context.Module();
    Instance instance(module.Entry(), module.Registration().matchName);
    context.Watch(&instance.journal());
    const int32_t result = instance.Call(vk::kCmdGlobalSetdown);
    context.AddRuns();
    std::vector<std::string> problems;
    if (result != vk::kErrNone) problems.push_back("it answered " + CodeName(result));
    // The one entry allowed is the command itself; a longer journal means the module called the
    // host.
    if (instance.journal().Entries().size() != 1) problems.push_back("it called the host");
    if (!problems.empty()) context.Fail(id, Joined(problems));
    context.Watch(nullptr);
}

// Every command without a handler answers 0 and reads or writes nothing the
// host can see: records, parameter values, output, extra record, host calls.
void NoHandlerCommands(Context& context) {
    // Between 0 and 24 the list leaves out 1, 3, 4, 9, 11 and 22; a command that gains a handler
    // has to leave it too. The large, negative and extreme values probe codes far outside that
    // range.
    const int32_t commands[] = {0,  2,  5,  6,  7,   8,    10, 12,  13,      14,     15, 16, 17,
                                18, 19, 20, 21, 23, 24, 100, 1000, -1, -22, INT_MAX, INT_MIN};
    // All the commands go to the same live session, so they run against an instance that has been
    // set up.
    std::unique_ptr<Session> session = FreshSession(context);
    Instance& instance = session->instance();
    context.Watch(&instance.journal());
    for (const int32_t command : commands) {
        const std::string id = "command " + std::to_string(command);
        if (!context.Wants(id)) continue;
        context.Step(id, "a command without a handler");
        const std::vector<std::string> problems = CheckNoHandler(instance, command);
        context.AddRuns();
        if (!problems.empty()) context.Fail(id, Joined(problems));
    }
    context.Watch(nullptr);
    // Teardown problems belong to no single command, so they get a list and an id of their own.
    std::vector<std::string> problems;
    GiveBack(*session, problems);
    if (!problems.empty()) context.Fail("no-handler-commands", Joined(problems));
}

// A small frame keyed from a layer-sized matte, checked exactly.
struct SmallKey {
    Image layer;
    Image picture;
    std::string path;
    int32_t method = 1, reverse = 0;
};

// Everything follows from the seed, so a failure can be repeated. The matte has the layer's size,
// which lets the check compare against the decoded picture without fitting it.
SmallKey MakeSmallKey(MatteFiles& files, uint64_t seed, uint32_t w, uint32_t h) {
    SmallKey key;
    key.layer = NoiseLayer(w, h, seed);
    key.picture = MattePicture(NoiseDesign(w, h, seed * 31 + 7));
    key.path = files.Write(key.picture);
    key.method = int32_t(seed % 3);   // 0 and 1 alpha, 2 luma
    // Method and reverse together depend on the seed modulo 6: seed 11 gives method 2 and, from 11
    // / 3 = 3, reverse 1. Six seeds in a row cover all the pairs.
    key.reverse = int32_t(seed / 3 % 2);
    return key;
}

// Returns an empty string when the frame matches. Matte, method and reverse are set anew on every
// call, so a session can be reused with any key.
std::string RenderSmallKey(Session& session, const SmallKey& key) {
    session.ChooseMatte(key.path);
    session.SetValueOf(session.instance().params().IndexOf(vk::kParamTypePopup), key.method);
    session.SetReverse(key.reverse != 0);
    const Frame frame = session.RenderFrame(key.layer);
    if (frame.result != vk::kErrNone) return "the render answered " + CodeName(frame.result);
    const MatteWorld matte = DecodedMatte(key.picture);
    return CheckFrame(frame, FrameKind::Keyed, &matte, key.method, key.reverse);
}

// The level must be 1 to 5, as it indexes the table directly: level 3 reads entry 2, which is 25
// cycles.
int CyclesAt(int level) {
    constexpr int kCycles[] = {3, 10, 25, 50, 100};
    return kCycles[level - 1];
}

// Loaded and unloaded again and again: nothing may survive an unload or
// depend on the first load.
void LoadCycles(Context& context) {
    MatteFiles files(context.WorkDir());
    // Made once, outside the loop, so every cycle has to reproduce the same frame. With a context
    // seed of 0 the key's seed is 11.
    const SmallKey key = MakeSmallKey(files, context.Seed() % 1000 + 11, 19, 7);
    const int cycles = CyclesAt(context.Level());
    for (int i = 0; i < cycles; ++i) {
        const std::string id = "cycle " + std::to_string(i + 1);
        if (!context.Wants(id)) continue;
        context.Step(id, "load, set up, render, tear down, unload");
        std::vector<std::string> problems;
        try {
            const std::unique_ptr<LoadedModule> module = LoadedModule::Load(context.ModulePath());
            DialogHost::ResetHostLibraries();
            // Declared after the module and so destroyed before it; the session must not outlive
            // the code it calls.
            Session session(*module);
            context.Watch(&session.instance().journal());
            if (const std::string p = RenderSmallKey(session, key); !p.empty()) problems.push_back(p);
            context.Watch(nullptr);
            GiveBack(session, problems);
        } catch (const Error& e) {
            problems.push_back(e.what());
        }
        // Repeated because an Error thrown during the render skips the clear inside the try block,
        // and the journal is gone once the session unwinds.
        context.Watch(nullptr);
        context.AddRuns();
        if (!problems.empty()) context.Fail(id, Joined(problems));
    }
}

// Several instances alive at once, each with its own values; their renders
// interleaved, then torn down in another order than made.
void SideBySide(Context& context) {
    const std::string id = "side-by-side";
    if (!context.Wants(id)) return;
    const size_t count = context.Level() >= 3 ? 6 : 3;
    context.Step(id, std::to_string(count) + " instances at once");
    MatteFiles files(context.WorkDir());
    std::vector<SmallKey> keys;
    std::vector<std::unique_ptr<Session>> sessions;
    for (size_t i = 0; i < count; ++i) {
        // Sizes run from 5x9 for the first instance to 20x4 for the sixth; ten or more instances
        // would bring the height down to 0. Seeds 101 apart give six instances six different pairs
        // of method and reverse.
        keys.push_back(MakeSmallKey(files, context.Seed() + 101 * i, uint32_t(5 + 3 * i), uint32_t(9 - i)));
        sessions.push_back(FreshSession(context, i % 2 == 0 ? vk::kAppIdHlDn : vk::kAppIdHHdn));
    }
    std::vector<std::string> problems;
    // In the second round each instance renders after all the others have, so state leaking from
    // one to another shows as a wrong frame.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < count; ++i) {
            context.Watch(&sessions[i]->instance().journal());
            if (const std::string p = RenderSmallKey(*sessions[i], keys[i]); !p.empty())
                problems.push_back("instance " + std::to_string(i + 1) + ": " + p);
            context.AddRuns();
        }
    }
    context.Watch(nullptr);
    for (size_t k = 0; k < count; ++k) {
        // For six instances the order is 1, 0, 5, 4, 3, 2 and for three it is 1, 0, 2. Each index
        // comes up once only because 5 shares no factor with the count.
        const size_t i = (k * 5 + 1) % count;  // not the order they were made in
        if (sessions[i] != nullptr) GiveBack(*sessions[i], problems);
        sessions[i].reset();
    }
    // Picks up sessions the loop above would miss if the count became a multiple of 5.
    for (auto& s : sessions) {
        if (s != nullptr) GiveBack(*s, problems);
    }
    if (!problems.empty()) context.Fail(id, Joined(problems));
}

void RunLifecycle(Context& context) {
    // The load cycles first, while no other load holds the module in memory.
    LoadCycles(context);
    SetupCases(context);
    SetdownWithoutBlock(context);
    NoHandlerCommands(context);
    SideBySide(context);
}

// With no parts given, all the groups share one child process, so a crash in one also ends those
// after it.
const Registrar kLifecycle{{
    .name = "lifecycle",
    .order = 20,
    .level = 1,
    .summary = "set-up and set-down in each host, set-up failing at each step, commands without a handler, "
               "repeated load/unload cycles, several instances side by side",
    .run = &RunLifecycle,
    .weight = 2,
}};

}  // namespace
}  // namespace hostsim::validate
