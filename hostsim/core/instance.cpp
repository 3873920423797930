/*
 * Builds one simulated effect instance and passes commands to the module's entry point. The
 * constructor creates the services, fills the in-record and has the services that need it install
 * themselves. Call then lends the module the same in- and out-records each time, so what one
 * command leaves there is seen by the next.
 */
#include "hostsim/core/instance.h"

#include <cstring>
#include <utility>

#include "hostsim/core/current.h"
#include "hostsim/services/arbitrary_data.h"
#include "hostsim/services/dialog_host.h"
#include "hostsim/services/file_registration.h"
#include "hostsim/services/halden_files.h"
#include "hostsim/services/handles.h"
#include "hostsim/services/media_rendering.h"
#include "hostsim/services/parameters.h"
#include "hostsim/services/pixel_format.h"
#include "hostsim/services/string_tables.h"
#include "hostsim/services/suite_broker.h"
#include "hostsim/services/worlds.h"

namespace hostsim {

// Members are initialised in declaration order, so the records, journal, faults and balance
// already exist when the first service receives *this; a service's constructor must not reach for
// a service declared after it.
Instance::Instance(vk::EffectMainFn entry, std::string matchName)
    : entry_(entry),
      matchName_(std::move(matchName)),
      broker_(std::make_unique<SuiteBroker>(*this)),
      handles_(std::make_unique<Handles>(*this)),
      worlds_(std::make_unique<Worlds>(*this)),
      media_(std::make_unique<MediaRendering>(*this)),
      pixelFormats_(std::make_unique<PixelFormats>(*this)),
      registrations_(std::make_unique<FileRegistrations>(*this)),
      fileSuite_(std::make_unique<HaldenFiles>(*this)),
      dialog_(std::make_unique<DialogHost>(*this)),
      params_(std::make_unique<Parameters>(*this)),
      strings_(std::make_unique<StringTables>(*this)),
      arb_(std::make_unique<ArbitraryData>(*this)) {
    in_.utilCallbacks = &util_;
    in_.effectRef = EffectRef();
    in_.appId = vk::kAppIdHlDn;
    in_.downsampleX = {1, 1};
    in_.downsampleY = {1, 1};
    in_.pixelAspectRatio = {1, 1};
    in_.basicSuite = broker_->Table();
    handles_->Install(util_);
    worlds_->Install(util_);
    params_->Install(in_);
    strings_->Install(in_);
    media_->Install();
    pixelFormats_->Install();
    registrations_->Install();
    fileSuite_->Install();
    dialog_->Install();
}

// The values the host holds go back to the module while it is still loaded.
Instance::~Instance() { params_->ReleaseParams(); }

int32_t Instance::Call(int32_t command, vk::ParamDef** params, vk::EffectWorld* output, void* extra) {
    CurrentScope scope(this);
    // Set anew on each call, so a change to brokerAbsent between commands takes effect at the next
    // one.
    in_.basicSuite = faults_.brokerAbsent ? nullptr : broker_->Table();
    // Recorded before the module runs, so the calls it makes are journalled after their command.
    const size_t entry = journal_.Record("EffectMain", {ArgInt(command)});
    const int32_t result = entry_(command, &in_, &out_, params != nullptr ? params : params_->Array(), output, extra);
    journal_.SetResult(entry, result);
    if (command == vk::kCmdParamsSetup) params_->OnParamsSetupDone(result);
    return result;
}

void Instance::ClearMessage() {
    // Only this bit is cleared; the other out-flags stay as the module left them.
    out_.outFlags &= ~vk::kOutFlagShowMessage;
    std::memset(out_.returnMessage, 0, sizeof out_.returnMessage);
}

std::string Instance::Message() const {
    if ((out_.outFlags & vk::kOutFlagShowMessage) == 0) return {};
    // strnlen bounds the read when the text fills the buffer without a terminator.
    return std::string(out_.returnMessage, strnlen(out_.returnMessage, sizeof out_.returnMessage));
}

}  // namespace hostsim
