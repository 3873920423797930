/*
 * Offers the module a suite for registering pixel formats and for asking which format a world has.
 * Registering and clearing change nothing in the host: they go through Serve and answer 0 or the
 * injected failure. The query looks the world up in the instance's Worlds and reports the format
 * stored there, except that outputFormatOverride can replace the answer for the output world.
 */
#include "hostsim/services/pixel_format.h"

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/suite_broker.h"
#include "hostsim/services/worlds.h"

namespace hostsim {

PixelFormats::PixelFormats(Instance& owner) : owner_(owner) {
    suite_.addPixelFormat = &PixelFormats::AddPixelFormat;
    suite_.clearPixelFormats = &PixelFormats::ClearPixelFormats;
    suite_.getWorldPixelFormat = &PixelFormats::GetWorldPixelFormat;
}

void PixelFormats::Install() {
    owner_.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &suite_);
}

// The host renders in its one format whatever the effect registers; what it
// registered shows in the journal.
int32_t PixelFormats::AddPixelFormat(vk::EffectRef ref, uint32_t format) {
    Instance& instance = InstanceOf(ref, "AddPixelFormat");
    return Serve(instance, "AddPixelFormat", [&] { return Args{ArgHex(format)}; },
                 [&](ServiceCall& call) { return call.Fault().value_or(0); });
}

// There is no list to empty, since AddPixelFormat stores nothing.
int32_t PixelFormats::ClearPixelFormats(vk::EffectRef ref) {
    Instance& instance = InstanceOf(ref, "ClearPixelFormats");
    return Serve(instance, "ClearPixelFormats", [] { return Args{}; },
                 [&](ServiceCall& call) { return call.Fault().value_or(0); });
}

int32_t PixelFormats::GetWorldPixelFormat(const vk::EffectWorld* world, uint32_t* format) {
    // This callback gets no effect reference, so the instance is the current one.
    Instance& instance = RequireCurrent("GetWorldPixelFormat");
    // The value the module put in *format before the call, as well.
    const auto args = [&] { return Args{ArgPtr(world), format != nullptr ? ArgHex(*format) : std::string("null")}; };
    return Serve(instance, "GetWorldPixelFormat", args, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        Worlds& worlds = instance.worlds();
        Worlds::Store* store = worlds.Find(world);
        // On this error, as on an injected failure, *format keeps what the module put there.
        if (store == nullptr || format == nullptr) return kErrBadWorld;
        // The override changes only the reported number, not the store: with one set, the output
        // world reports it while any other world still reports its own store->format.
        const std::optional<uint32_t>& override = instance.pixelFormats().outputFormatOverride;
        *format = (world == &worlds.Output() && override) ? *override : store->format;
        return 0;
    });
}

}  // namespace hostsim
