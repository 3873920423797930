// One effect instance as the host keeps it: its records, its services, its
// journal, faults and balance. Several instances can run side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostsim/core/balance.h"
#include "hostsim/core/faults.h"
#include "hostsim/core/journal.h"
#include "module/host/contract.h"

namespace hostsim {

class ArbitraryData;
class DialogHost;
class FileRegistrations;
class HaldenFiles;
class Handles;
class MediaRendering;
class Parameters;
class PixelFormats;
class StringTables;
class SuiteBroker;
class Worlds;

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

    // The services, one per suite or callback family (hostsim/services/).
    SuiteBroker& broker() { return *broker_; }
    Handles& handles() { return *handles_; }
    Worlds& worlds() { return *worlds_; }
    MediaRendering& media() { return *media_; }
    PixelFormats& pixelFormats() { return *pixelFormats_; }
    FileRegistrations& registrations() { return *registrations_; }
    HaldenFiles& fileSuite() { return *fileSuite_; }
    DialogHost& dialog() { return *dialog_; }
    Parameters& params() { return *params_; }
    const Parameters& params() const { return *params_; }
    StringTables& strings() { return *strings_; }
    ArbitraryData& arb() { return *arb_; }

private:
    vk::EffectMainFn entry_;
    std::string matchName_;
    vk::InData in_{};
    vk::OutData out_{};
    vk::UtilCallbacks util_{};
    Journal journal_;
    Faults faults_;
    Balance balance_;
    std::unique_ptr<SuiteBroker> broker_;
    std::unique_ptr<Handles> handles_;
    std::unique_ptr<Worlds> worlds_;
    std::unique_ptr<MediaRendering> media_;
    std::unique_ptr<PixelFormats> pixelFormats_;
    std::unique_ptr<FileRegistrations> registrations_;
    std::unique_ptr<HaldenFiles> fileSuite_;
    std::unique_ptr<DialogHost> dialog_;
    std::unique_ptr<Parameters> params_;
    std::unique_ptr<StringTables> strings_;
    std::unique_ptr<ArbitraryData> arb_;
};

}  // namespace hostsim
