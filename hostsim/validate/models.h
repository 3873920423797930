// The documented conversations of the module with the host, as models: for
// a host service made to fail at a given call, what each command must answer
// and leave behind. The fault sweep, the lifecycle and the render checks
// hold the module against them.
//
// A model walks the documented steps and asks a SimulatedHost, which counts
// calls exactly as hostsim's Faults does, whether each call fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hostsim/validate/expected_frame.h"

namespace hostsim {
class Faults;
}

namespace hostsim::validate {

// The module's documented texts.
inline constexpr char kAcquireFailedText[] = "Not able to acquire KVFX Suite.";
inline constexpr char kSetupFailedText[] = "VarnelKey could not be initialized.";

// One way of making the host fail.
struct FaultPlan {
    enum class Kind { None, Call, NullSuite, MissingSuite, NoBroker };
    Kind kind = Kind::None;
    std::string service;  // Call: the service, its nth call (1-based) answering code
    int nth = 0;
    int32_t code = 0;
    std::string suite;    // NullSuite, MissingSuite: the suite's name

    // "NewWorld#2:7", "null:media", "missing:registration", "no-broker", "none".
    std::string Id() const;
    static std::optional<FaultPlan> Parse(std::string_view id);
    // "the 2nd NewWorld call fails with 7".
    std::string Describe() const;
    void Apply(Faults& faults) const;
};

// The suites by the short names case ids use.
std::string_view SuiteShortName(std::string_view suite);
std::optional<std::string> SuiteFromShortName(std::string_view shortName);

class SimulatedHost {
public:
    explicit SimulatedHost(FaultPlan plan) : plan_(std::move(plan)) {}
    // Counts a call of a service; true when it is the one that fails.
    bool Fails(std::string_view service);
    // An acquisition through the module's AcquireHostSuite: true when the
    // suite is had (no broker: no call at all).
    bool Acquires(std::string_view suite);
    // A release through ReleaseHostSuite after a successful acquisition.
    void Releases() { (void)Fails("Release"); }
    const std::map<std::string, int, std::less<>>& Counts() const { return counts_; }
    const FaultPlan& Plan() const { return plan_; }

private:
    FaultPlan plan_;
    std::map<std::string, int, std::less<>> counts_;
};

// The result a command must give: a code, or any code (the documents leave
// the answer to the implementer).
struct Documented {
    int32_t result = 0;
    bool anyResult = false;
    bool message = false;      // kOutFlagShowMessage and a text are left
    std::string messageText;   // the text, when message
    bool countsKnown = true;   // the documents fix every call the command makes
};

struct SetupModel : Documented {
    bool blockMade = false;     // the global block is recorded in both records
    bool lumaMade = false;      // its luma table's handle was had
    bool flagsGlobal = false;   // the global flags are ORed in
};
// openLeavesReference: a failed OpenStringTable leaves the module's reference
// as it was (so the module closes it again), rather than setting it to null.
SetupModel ModelGlobalSetup(SimulatedHost& host, uint32_t appId, bool openLeavesReference = true);
void ModelGlobalSetdown(SimulatedHost& host, const SetupModel& setup);
Documented ModelParamsSetup(SimulatedHost& host);

struct RenderModel : Documented {
    FrameKind frame = FrameKind::Copied;
    bool cleared = true;  // the layer-sized matte was cleared
    bool copied = true;   // the picture was scaled into it
};
// formatRight: the host reports the output in the module's pixel format;
// pathSet: a non-empty path is stored; readable: the host can tell the
// file's size; identity: the decoded picture serves unchanged.
RenderModel ModelRender(SimulatedHost& host, uint32_t appId, bool formatRight, bool pathSet, bool readable,
                        bool identity);

struct DialogModel : Documented {
    bool cleanError = false;   // a host library threw: a non-zero answer, nothing stored
    bool refreshed = false;    // the registered path was copied over the stored one
    bool registered = false;   // the chosen path was registered
    bool filters[2] = {true, true};  // the filter texts reached the dialog
};
// libraryFault: the plan fails a host-library operation the documents do not count.
DialogModel ModelDialog(SimulatedHost& host, bool libraryFault);

// What a data request of the path parameter must do.
struct ArbModel {
    int32_t result = 0;
    bool makes = false;       // stores a new value's pointer
    bool releases = false;    // releases the value it was given
    bool writesFlat = false;  // fills the flat buffer with the value's 260 bytes
    bool writesSize = false;  // stores 260 as the flat size
};
// ownRefcon: the request carries the path parameter's refcon; size: the size
// operand's low 32 bits (flatten, unflatten).
ArbModel ModelArbRequest(int32_t selector, bool ownRefcon, uint32_t size);

// Services whose calls the documents fix (the host libraries' are the module's business).
bool DocumentedService(std::string_view service);

// Every service's call count as the host's Faults counted them.
std::map<std::string, int, std::less<>> CountsOf(const Faults& faults);

// "" when the module made as many calls of every documented service as the
// model, otherwise one line on the first difference.
std::string CompareCounts(const SimulatedHost& model, const std::map<std::string, int, std::less<>>& actual);

}  // namespace hostsim::validate
