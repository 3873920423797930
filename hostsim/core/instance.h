// One effect instance as the host keeps it: its records, its services, its
// journal, faults and balance. Several instances can run side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostsim/core/balance.h"
#include "hostsim/core/core_services.h"
#include "hostsim/core/faults.h"
#include "hostsim/core/journal.h"
#include "hostsim/core/suite_broker.h"
#include "module/host/contract.h"

namespace hostsim {

class ParamsArea;
class MediaArea;
class FilesArea;

class Instance {
public:
    // entry: the module's EffectMain, loaded or linked in.
    // matchName: the effect's match name from its registration list, which
    // projects carry to say which effect they belong to.
    explicit Instance(vk::EffectMainFn entry, std::string matchName = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vk::EffectRef EffectRef() { return reinterpret_cast<vk::EffectRef>(this); }

    // Calls EffectMain with this instance's records, journalled as
    // "EffectMain(command)". params defaults to the instance's own value
    // records; output and extra to null.
    int32_t Call(int32_t command, vk::ParamDef** params = nullptr, vk::EffectWorld* output = nullptr,
                 void* extra = nullptr);

    // Records. The host lays them out afresh only where a real host would:
    // InData's callbacks, broker and effect reference are set at construction,
    // appId and the ratios stay as the test leaves them.
    vk::InData& In() { return in_; }
    vk::OutData& Out() { return out_; }
    vk::UtilCallbacks& Util() { return util_; }

    // Clears the out-record's flags and message, as a host does between commands.
    void ClearMessage();
    // The message the module left, "" when kOutFlagShowMessage is not set.
    std::string Message() const;

    const std::string& MatchName() const { return matchName_; }

    Journal& journal() { return journal_; }
    Faults& faults() { return faults_; }
    Balance& balance() { return balance_; }
    SuiteBroker& broker() { return broker_; }
    CoreServices& core() { return core_; }
    ParamsArea& params() { return *params_; }
    MediaArea& media() { return *media_; }
    FilesArea& files() { return *files_; }

private:
    vk::EffectMainFn entry_;
    std::string matchName_;
    vk::InData in_{};
    vk::OutData out_{};
    vk::UtilCallbacks util_{};
    Journal journal_;
    Faults faults_;
    Balance balance_;
    SuiteBroker broker_;
    CoreServices core_;
    std::unique_ptr<ParamsArea> params_;
    std::unique_ptr<MediaArea> media_;
    std::unique_ptr<FilesArea> files_;
};

}  // namespace hostsim
