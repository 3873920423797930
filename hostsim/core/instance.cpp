#include "hostsim/core/instance.h"

#include <cstring>
#include <utility>

#include "hostsim/core/current.h"
#include "hostsim/files/files_area.h"
#include "hostsim/media/media_area.h"
#include "hostsim/params/params_area.h"

namespace hostsim {

Instance::Instance(vk::EffectMainFn entry, std::string matchName)
    : entry_(entry),
      matchName_(std::move(matchName)),
      broker_(*this),
      core_(*this),
      params_(std::make_unique<ParamsArea>(*this)),
      media_(std::make_unique<MediaArea>(*this)),
      files_(std::make_unique<FilesArea>(*this)) {
    in_.utilCallbacks = &util_;
    in_.effectRef = EffectRef();
    in_.appId = vk::kAppIdHlDn;
    in_.downsampleX = {1, 1};
    in_.downsampleY = {1, 1};
    in_.pixelAspectRatio = {1, 1};
    in_.basicSuite = broker_.Table();
    core_.Install(util_);
    params_->Install(in_);
    media_->Install(util_);
    files_->Install();
}

// The values the host holds go back to the module while it is still loaded.
Instance::~Instance() { params_->ReleaseParams(); }

int32_t Instance::Call(int32_t command, vk::ParamDef** params, vk::EffectWorld* output, void* extra) {
    CurrentScope scope(this);
    in_.basicSuite = faults_.brokerAbsent ? nullptr : broker_.Table();
    const size_t entry = journal_.Record("EffectMain", {ArgInt(command)});
    const int32_t result = entry_(command, &in_, &out_, params != nullptr ? params : params_->Array(), output, extra);
    journal_.SetResult(entry, result);
    if (command == vk::kCmdParamsSetup) params_->OnParamsSetupDone(result);
    return result;
}

void Instance::ClearMessage() {
    out_.outFlags &= ~vk::kOutFlagShowMessage;
    std::memset(out_.returnMessage, 0, sizeof out_.returnMessage);
}

std::string Instance::Message() const {
    if ((out_.outFlags & vk::kOutFlagShowMessage) == 0) return {};
    return std::string(out_.returnMessage, strnlen(out_.returnMessage, sizeof out_.returnMessage));
}

}  // namespace hostsim
