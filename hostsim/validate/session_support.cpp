#include "hostsim/validate/session_support.h"

#include "hostsim/services/dialog_host.h"
#include "hostsim/validate/context.h"

namespace hostsim::validate {

std::unique_ptr<Session> FreshSession(Context& context, uint32_t appId, const std::string& catalogue) {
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
        problems.push_back(e.what());
    }
}

std::string CheckFrame(const Frame& frame, FrameKind kind, const MatteWorld* matte, int32_t method, int32_t reverse) {
    const std::vector<uint8_t> layer = SwapRedBlue(frame.layer.rgba);
    const std::vector<uint8_t> before(layer.size(), 0);
    const ExpectedFrame expected =
        Expect(kind, frame.layer.width, frame.layer.height, layer, before, matte, method, reverse);
    const std::vector<uint8_t> output = SwapRedBlue(frame.output.rgba);
    return CompareFrame(expected, output.data(), int64_t{frame.output.width} * 4);
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems) out += (out.empty() ? "" : "; ") + p;
    return out;
}

}  // namespace hostsim::validate
