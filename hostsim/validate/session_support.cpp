/*
 * Hosts the module through a Session for the checks and turns what goes wrong into plain problem
 * strings. A check takes a session from FreshSession, works on it, and hands it to GiveBack, where
 * a failed tear-down is recorded. The frame and no-handler checks compare with a model or with
 * copies taken beforehand, and an empty result means agreement. Joined folds a list of problems
 * into one line.
 */
#include "hostsim/validate/session_support.h"

#include <cstring>

#include "hostsim/core/instance.h"
#include "hostsim/services/arbitrary_data.h"
#include "hostsim/services/dialog_host.h"
#include "hostsim/services/parameters.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/context.h"

namespace hostsim::validate {

std::unique_ptr<Session> FreshSession(Context& context, uint32_t appId, const std::string& catalogue) {
    // Reset before the Session is built, so that set-up does not meet what an earlier session left
    // in the libraries.
    DialogHost::ResetHostLibraries();
    SessionOptions options;
    options.appId = appId;
    options.catalogue = catalogue;
    return std::make_unique<Session>(context.Module(), options);
}

void GiveBack(Session& session, std::vector<std::string>& problems) {
    try {
        session.TearDown();
    } catch (const Error& e) {
        // A failed tear-down joins the problems already found instead of unwinding past them;
        // exceptions other than Error pass through.
        problems.push_back(e.what());
    }
}

std::string CheckFrame(const Frame& frame, FrameKind kind, const MatteWorld* matte, int32_t method, int32_t reverse) {
    // Red and blue are swapped on the layer and on the output alike, so that the model and the
    // comparison share one channel order. Swapping one side alone would report pixels whose red
    // and blue differ.
    const FrameBytes swapped = SwapRedBlue(frame.layer.rgba);
    const std::vector<uint8_t> layer(swapped.begin(), swapped.end());
    const std::vector<uint8_t> before(layer.size(), 0);
    const ExpectedFrame expected =
        Expect(kind, frame.layer.width, frame.layer.height, layer, before, matte, method, reverse);
    const FrameBytes output = SwapRedBlue(frame.output.rgba);
    return CompareFrame(expected, output.data(), int64_t{frame.output.width} * 4);
}

std::vector<std::string> CheckNoHandler(Instance& instance, int32_t command) {
    // Four rows of 16 bytes, four bytes to a pixel. The non-zero fill makes a module that clears
    // the output show up.
    std::vector<uint8_t> pixels(64, 0x3C);
    vk::EffectWorld output{};
    output.data = pixels.data();
    output.rowbytes = 16;
    output.width = 4;
    output.height = 4;
    vk::ArbCallbackRecord extra{};
    extra.selector = vk::kArbNew;
    extra.refcon = vk::kPathParamRefcon;
    const vk::InData in = instance.In();
    const vk::OutData out = instance.Out();
    std::vector<vk::ParamDef> values;
    for (int i = 0; i < vk::kParamCount; ++i) values.push_back(*instance.params().Array()[i]);
    const std::vector<uint8_t> before = pixels;
    const vk::ArbCallbackRecord extraBefore = extra;
    // Cleared right before the call, so the single entry expected below is the command's own and a
    // host call adds to it.
    instance.journal().Clear();
    const int32_t result = instance.Call(command, nullptr, &output, &extra);
    std::vector<std::string> problems;
    if (result != vk::kErrNone) problems.push_back("it answered " + CodeName(result));
    if (instance.journal().Entries().size() != 1) problems.push_back("it called the host");
    if (std::memcmp(&in, &instance.In(), sizeof in) != 0) problems.push_back("it wrote into InData");
    if (std::memcmp(&out, &instance.Out(), sizeof out) != 0) problems.push_back("it wrote into OutData");
    for (int i = 0; i < vk::kParamCount; ++i) {
        if (std::memcmp(&values[size_t(i)], instance.params().Array()[i], sizeof(vk::ParamDef)) != 0)
            problems.push_back("it wrote into parameter " + std::to_string(i));
    }
    if (pixels != before) problems.push_back("it wrote into the output");
    if (std::memcmp(&extra, &extraBefore, sizeof extra) != 0) problems.push_back("it wrote into the extra record");
    return problems;
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems) out += (out.empty() ? "" : "; ") + p;
    return out;
}

int32_t SendArbRequest(Instance& instance, int32_t selector, uint64_t refcon, void* a, void* b, void* c,
                       uint64_t bitsA, uint64_t bitsB, bool aIsBits, bool bIsBits) {
    vk::ArbCallbackRecord record{};
    record.selector = selector;
    record.refcon = refcon;
    if (aIsBits) record.first.bits = bitsA; else record.first.ptr = a;
    if (bIsBits) record.second.bits = bitsB; else record.second.ptr = b;
    record.third.ptr = c;
    return instance.arb().ArbRequest(record);
}

}  // namespace hostsim::validate
