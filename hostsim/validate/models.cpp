/*
 * Works out, for one planned failure of the host, which services the module should call and what
 * each command should answer. A plan is read from or written as a short id; Apply arms it on the
 * real host, while a SimulatedHost carries the same plan through a Model function. There every
 * Fails call counts one service call and tells whether it is the planned one, so the order and the
 * short-circuits of those calls are the prediction itself. CompareCounts then sets the model's
 * counts against those that CountsOf took from the real run.
 */
#include "hostsim/validate/models.h"

#include <charconv>

#include "hostsim/core/faults.h"
#include "hostsim/core/service.h"
#include "module/host/contract.h"

namespace hostsim::validate {
namespace {

struct SuiteName {
    std::string_view full;
    std::string_view shortName;
};
constexpr SuiteName kSuites[] = {
    {vk::kPixelFormatSuiteName, "pixel-format"},
    {vk::kMediaRenderingSuiteName, "media"},
    {vk::kFileRegistrationSuiteName, "registration"},
    {vk::kHaldenFileSuiteName, "halden"},
};

// Left out of the count comparison by DocumentedService; a fault planned on it reaches ModelDialog
// as libraryFault.
constexpr std::string_view kHostAllocation = "SmallBlockAllocator::Allocate";
// A failure here is an exception, not an answer: Describe names its type from the code, and
// ModelDialog stops at it.
constexpr std::string_view kModalRun = "OS_FileOpenDialog::RunModal";

// 11, 12 and 13 take "th" whatever their last digit, and so do 111 to 113: 111 % 100 is 11, giving
// "111th", while 121 gives "121st".
std::string Ordinal(int n) {
    const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

// The whole text must be the number. from_chars stops at the first character it cannot use, so
// "7x" leaves end short of the text's end and is refused; a number too large for T is refused
// through ec.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// An unlisted name comes back unchanged, as a view of the caller's text, which must then outlive
// the result.
std::string_view SuiteShortName(std::string_view suite) {
    for (const SuiteName& s : kSuites)
        if (s.full == suite) return s.shortName;
    return suite;
}

std::optional<std::string> SuiteFromShortName(std::string_view shortName) {
    for (const SuiteName& s : kSuites)
        if (s.shortName == shortName) return std::string(s.full);
    return std::nullopt;
}

// Parse reads this form back, so the two must change together. A suite outside kSuites is written
// in full, which Parse does not accept.
std::string FaultPlan::Id() const {
    switch (kind) {
        case Kind::None: return "none";
        case Kind::Call: return service + "#" + std::to_string(nth) + ":" + std::to_string(code);
        case Kind::NullSuite: return "null:" + std::string(SuiteShortName(suite));
        case Kind::MissingSuite: return "missing:" + std::string(SuiteShortName(suite));
        case Kind::NoBroker: return "no-broker";
    }
    return "none";
}

// Tries the fixed words first, then the suite prefixes, and takes what is left for a planned call.
// A malformed or unknown id gives nullopt, not a plan that would quietly do nothing.
std::optional<FaultPlan> FaultPlan::Parse(std::string_view id) {
    FaultPlan plan;
    if (id == "none") return plan;
    if (id == "no-broker") {
        plan.kind = Kind::NoBroker;
        return plan;
    }
    // Once a prefix matches, the id is settled here: an unknown short name ends in nullopt and is
    // not tried as a service call.
    for (const auto& [prefix, kind] : {std::pair<std::string_view, Kind>{"null:", Kind::NullSuite},
                                       std::pair<std::string_view, Kind>{"missing:", Kind::MissingSuite}}) {
        if (id.substr(0, prefix.size()) != prefix) continue;
        const auto suite = SuiteFromShortName(id.substr(prefix.size()));
        if (!suite) return std::nullopt;
        plan.kind = kind;
        plan.suite = *suite;
        return plan;
    }
    // Service names hold "::" of their own: the count and the code are found from the end.
    const size_t colon = id.rfind(':');
    // In "OS_FileOpenDialog::RunModal#1:4" the last colon is at 29 and the '#' before it at 27, so
    // the service is the first 27 characters, nth is "1" and the code "4". A search from the front
    // would stop at the "::".
    const size_t hash = id.rfind('#', colon);
    if (colon == std::string_view::npos || hash == std::string_view::npos || hash > colon) return std::nullopt;
    plan.kind = Kind::Call;
    plan.service = std::string(id.substr(0, hash));
    // The service must be one the host knows. nth starts at 1 because Fails counts before it
    // compares, so a plan with nth 0 could not fire. The code may be negative.
    if (FindService(plan.service) == nullptr || !ParseNumber(id.substr(hash + 1, colon - hash - 1), plan.nth) ||
        !ParseNumber(id.substr(colon + 1), plan.code) || plan.nth < 1) {
        return std::nullopt;
    }
    return plan;
}

std::string FaultPlan::Describe() const {
    switch (kind) {
        case Kind::None: return "no fault";
        case Kind::Call: {
            const ServiceInfo* info = FindService(service);
            std::string what = info != nullptr ? std::string(info->failure) : std::string("a failure");
            // The generic wording gives way to the planned code, so code 7 reads "error 7"; more
            // specific wordings are kept.
            if (what == "an error code") what = "error " + std::to_string(code);
            if (service == kModalRun) what = code == vk::kErrOutOfMemory ? "std::bad_alloc thrown" : "std::runtime_error thrown";
            return "the " + Ordinal(nth) + " " + service + " call fails (" + what + ")";
        }
        case Kind::NullSuite: return "Acquire leaves the " + suite + " null";
        case Kind::MissingSuite: return "the host does not offer the " + suite;
        case Kind::NoBroker: return "the host offers no suite broker";
    }
    return "?";
}

// Clears nothing first: UnderPlan resets the faults before calling this. A plan of kind None arms
// nothing, which gives the run without a failure.
void FaultPlan::Apply(Faults& faults) const {
    switch (kind) {
        case Kind::None: break;
        case Kind::Call: faults.FailCall(service, nth, code); break;
        case Kind::NullSuite: faults.NullSuite(suite); break;
        case Kind::MissingSuite: faults.MissingSuite(suite); break;
        case Kind::NoBroker: faults.brokerAbsent = true; break;
    }
}

// The count goes up before the comparison and goes up for a failing call too. With nth 2 the first
// call gives false, the second true and the third false again: a plan hits one call, not all that
// follow.
bool SimulatedHost::Fails(std::string_view service) {
    auto it = counts_.find(service);
    // The map's transparent comparison finds a string_view directly; a string is built for a
    // service's first call only.
    if (it == counts_.end()) it = counts_.emplace(std::string(service), 0).first;
    const int count = ++it->second;
    return plan_.kind == FaultPlan::Kind::Call && plan_.service == service && plan_.nth == count;
}

bool SimulatedHost::Acquires(std::string_view suite) {
    // Without a broker the module's acquisition calls nothing but FormatText.
    if (plan_.kind == FaultPlan::Kind::NoBroker) return false;
    // Acquire is counted across all suites, so "Acquire#2" is the second acquisition whatever it
    // asks for. A null or missing suite still costs its Acquire call.
    if (Fails("Acquire")) return false;
    const bool lacking = plan_.kind == FaultPlan::Kind::NullSuite || plan_.kind == FaultPlan::Kind::MissingSuite;
    return !(lacking && plan_.suite == suite);
}

namespace {

// AcquireHostSuite's way of saying it failed.
void AcquireFailed(SimulatedHost& host, Documented& d) {
    (void)host.Fails("FormatText");
    // The message is expected even if the FormatText call is the one that fails.
    d.message = true;
    d.messageText = kAcquireFailedText;
}

}  // namespace

// Takes the steps in the module's order: string table, global block, pixel formats, luma table. A
// failure at the first two goes through failSetup; one at the last leaves a working block for
// set-down to release.
SetupModel ModelGlobalSetup(SimulatedHost& host, uint32_t appId, bool openLeavesReference) {
    SetupModel m;
    bool opened = false;
    // Captures by reference, so it sees opened as it stands when a step fails, not as it was here.
    const auto failSetup = [&](int32_t code) {
        m.result = code;
        // A reference left set is closed again; a null one is not.
        if (opened || openLeavesReference) (void)host.Fails("CloseStringTable");
        (void)host.Fails("CopyText");
        m.message = true;
        m.messageText = kSetupFailedText;
        return m;
    };
    if (host.Fails("OpenStringTable")) return failSetup(host.Plan().code);
    opened = true;
    // The first NewHandle makes the block. Its failure is answered as out of memory whatever code
    // the plan holds.
    if (host.Fails("NewHandle")) return failSetup(vk::kErrOutOfMemory);
    m.blockMade = true;
    m.flagsGlobal = true;
    // On other hosts the suite is not asked for. On a known one, failing to get it leaves a
    // message but does not fail set-up.
    if (vk::IsKnownHost(appId)) {
        if (host.Acquires(vk::kPixelFormatSuiteName)) {
            (void)host.Fails("ClearPixelFormats");
            (void)host.Fails("AddPixelFormat");
            host.Releases();
        } else {
            AcquireFailed(host, m);
        }
    }
    // The second NewHandle is the luma table's. By now the block and flags are recorded, so there
    // is no CloseStringTable and no set-up message here; ModelGlobalSetdown does the closing.
    if (host.Fails("NewHandle")) {
        m.result = vk::kErrOutOfMemory;
        m.lumaMade = false;
        return m;
    }
    m.lumaMade = true;
    return m;
}

// Must be given the host that walked ModelGlobalSetup, so that the counts run on. A full set-up
// ends in two DisposeHandle calls, one without the luma table in one, and one without a block in
// no calls at all.
void ModelGlobalSetdown(SimulatedHost& host, const SetupModel& setup) {
    if (!setup.blockMade) return;
    if (setup.lumaMade) (void)host.Fails("DisposeHandle");
    (void)host.Fails("CloseStringTable");
    (void)host.Fails("DisposeHandle");
}

Documented ModelParamsSetup(SimulatedHost& host) {
    Documented d;
    // Use only straight after a Fails that returned true: that is when the plan's code is the
    // service's answer.
    const auto refused = [&] {
        d.result = host.Plan().code;
        return d;
    };
    // A name copy that fails leaves the name empty; its result is not used.
    (void)host.Fails("CopyText");
    if (host.Fails("AddParam")) return refused();
    // The first two texts are fetched before the second AddParam and the third before the third,
    // so a failure of GetTableString leaves the answer open wherever it falls.
    const bool row1 = !host.Fails("GetTableString");
    const bool row2 = !host.Fails("GetTableString");
    if (!row1 || !row2) {
        // What to do without a text is the module's choice, and so is what it calls afterwards.
        d.anyResult = true;
        d.countsKnown = false;
        return d;
    }
    (void)host.Fails("CopyText");
    if (host.Fails("AddParam")) return refused();
    if (host.Fails("GetTableString")) {
        d.anyResult = true;
        d.countsKnown = false;
        return d;
    }
    (void)host.Fails("CopyText");
    if (host.Fails("AddParam")) return refused();
    return d;
}

// Three stages: the output format check, the refresh of the path, then the making of the matte.
// Only the first can end the render with an error of its own; trouble in the others leads to a
// black frame or a stale path.
RenderModel ModelRender(SimulatedHost& host, uint32_t appId, bool formatRight, bool pathSet, bool readable,
                        bool identity) {
    RenderModel m;
    int32_t err = vk::kErrNone;
    if (vk::IsKnownHost(appId)) {
        if (!host.Acquires(vk::kPixelFormatSuiteName)) {
            AcquireFailed(host, m);
            err = vk::kErrSuiteUnavailable;
        } else {
            if (host.Fails("GetWorldPixelFormat")) {
                err = host.Plan().code;
            } else if (!formatRight) {
                err = vk::kErrWrongPixelFormat;
            }
            // Released whether the format check passed or not, since the suite was had.
            host.Releases();
        }
    }
    // Without a path the answer is 0 and the layer is copied; with an error the layer is copied as
    // well. Neither makes another host call.
    if (err != vk::kErrNone || !pathSet) {
        m.result = err;
        m.frame = FrameKind::Copied;
        return m;
    }
    // The refresh from the registration; a failure keeps the stored path, the same file here.
    if (host.Acquires(vk::kFileRegistrationSuiteName)) {
        (void)host.Fails("GetRegisteredPath");
        host.Releases();
    } else {
        AcquireFailed(host, m);
    }
    bool had = false;
    if (!host.Acquires(vk::kMediaRenderingSuiteName)) {
        AcquireFailed(host, m);
    } else {
        // The call is counted before readable is looked at, so an unreadable file still costs one
        // GetFileFrameInfo but no NewWorld.
        const bool info = !host.Fails("GetFileFrameInfo") && readable;
        if (info && !host.Fails("NewWorld")) {
            // From here each world made must be disposed of on every way out. A fitted render
            // makes two and disposes of two; an identity render makes one and disposes of one; if
            // the second NewWorld fails, the first is still disposed of.
            if (host.Fails("RenderFileToWorld")) {
                (void)host.Fails("DisposeWorld");
            } else if (identity) {
                had = true;
            } else if (host.Fails("NewWorld")) {
                (void)host.Fails("DisposeWorld");
            } else {
                // Neither failure stops the render: it is still keyed, and the flags tell the
                // caller what the matte then holds.
                m.cleared = !host.Fails("FillWorld");
                m.copied = !host.Fails("CopyWorld");
                (void)host.Fails("DisposeWorld");
                had = true;
            }
        }
        host.Releases();
    }
    if (!had) {
        // Opaque black, and FillWorld's answer is the render's.
        if (host.Fails("FillWorld")) {
            m.result = host.Plan().code;
            m.frame = FrameKind::Untouched;
        } else {
            m.frame = FrameKind::Black;
        }
        return m;
    }
    m.frame = FrameKind::Keyed;
    (void)host.Fails("DisposeWorld");
    return m;
}

// A run without failures makes four acquisitions: the path refresh, one for each filter text, and
// the registration. If "Acquire#3" fails, the second filter is empty, three Release calls remain
// and the dialog still runs.
DialogModel ModelDialog(SimulatedHost& host, bool libraryFault) {
    DialogModel m;
    if (host.Acquires(vk::kFileRegistrationSuiteName)) {
        m.refreshed = !host.Fails("GetRegisteredPath");
        host.Releases();
    } else {
        AcquireFailed(host, m);
    }
    static constexpr const char* kSize[2] = {"GetFirstFilterTextSize", "GetSecondFilterTextSize"};
    static constexpr const char* kText[2] = {"GetFirstFilterText", "GetSecondFilterText"};
    for (int i = 0; i < 2; ++i) {
        if (!host.Acquires(vk::kHaldenFileSuiteName)) {
            AcquireFailed(host, m);
            m.filters[i] = false;
            continue;
        }
        // The text is asked for only after its size was had, so a failing size call leaves the
        // text call uncounted.
        m.filters[i] = !host.Fails(kSize[i]) && !host.Fails(kText[i]);
        host.Releases();
    }
    if (host.Fails(kModalRun) || libraryFault) {
        // The exception leaves the handler; the documents let the entry point
        // answer it, and nothing may be stored on the way.
        m.cleanError = true;
        m.countsKnown = false;
        return m;
    }
    if (host.Acquires(vk::kFileRegistrationSuiteName)) {
        // A refused registration changes no answer: the result stays 0 and only registered turns
        // false.
        m.registered = !host.Fails("RegisterFile");
        host.Releases();
    } else {
        AcquireFailed(host, m);
    }
    return m;
}

// A foreign refcon is an error for new and dispose, but copy then does nothing and answers 0. The
// flat requests ignore the refcon; flatten and unflatten act only on the exact block size and
// otherwise answer 0 with nothing written.
ArbModel ModelArbRequest(int32_t selector, bool ownRefcon, uint32_t size) {
    ArbModel m;
    switch (selector) {
        case vk::kArbNew:
            if (!ownRefcon) m.result = vk::kErrWrongArbParam;
            m.makes = ownRefcon;
            break;
        case vk::kArbDispose:
            if (!ownRefcon) m.result = vk::kErrWrongArbParam;
            m.releases = ownRefcon;
            break;
        case vk::kArbCopy: m.makes = ownRefcon; break;
        case vk::kArbFlatSize: m.writesSize = true; break;
        case vk::kArbFlatten: m.writesFlat = size == vk::kPathBlockSize; break;
        case vk::kArbUnflatten: m.makes = size == vk::kPathBlockSize; break;
        default: break;  // no selector: nothing at all
    }
    return m;
}

bool DocumentedService(std::string_view service) { return service != kHostAllocation; }

// Read this before the faults are reset. Every known service gets an entry, uncalled ones with 0.
std::map<std::string, int, std::less<>> CountsOf(const Faults& faults) {
    std::map<std::string, int, std::less<>> counts;
    for (const ServiceInfo& info : Services()) counts[std::string(info.name)] = faults.CallCount(info.name);
    return counts;
}

// A service absent from either map counts as 0, so a call too many is found as surely as one too
// few. The first difference in the order of Services() is reported.
std::string CompareCounts(const SimulatedHost& model, const std::map<std::string, int, std::less<>>& actual) {
    for (const ServiceInfo& info : Services()) {
        if (!DocumentedService(info.name)) continue;
        const auto it = model.Counts().find(info.name);
        const int expected = it == model.Counts().end() ? 0 : it->second;
        const auto found = actual.find(info.name);
        const int made = found == actual.end() ? 0 : found->second;
        if (made != expected) {
            return "the module made " + std::to_string(made) + " " + std::string(info.name) +
                   " call(s) where the documented conversation makes " + std::to_string(expected);
        }
    }
    return {};
}

}  // namespace hostsim::validate
