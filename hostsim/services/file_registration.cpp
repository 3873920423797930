/*
 * Keeps a map from key to path for each instance and serves it to the effect through a table of
 * two static functions. The constructor fills the table and Install offers it to the broker. Both
 * functions find their instance through the effect reference and run inside Serve, where a fault
 * is answered before the arguments are checked. Paths set from the host's side land in the same
 * map, so the effect finds them the same way.
 */
#include "hostsim/services/file_registration.h"

#include <cstring>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/suite_broker.h"

namespace hostsim {

FileRegistrations::FileRegistrations(Instance& owner) : owner_(owner) {
    suite_.registerFile = &FileRegistrations::RegisterFileService;
    suite_.getRegisteredPath = &FileRegistrations::GetRegisteredPath;
}

void FileRegistrations::Install() {
    owner_.broker().Offer(vk::kFileRegistrationSuiteName, vk::kFileRegistrationSuiteVersion, &suite_);
}

std::optional<std::string> FileRegistrations::RegisteredPath(const std::string& key) const {
    auto it = registrations_.find(key);
    if (it == registrations_.end()) return std::nullopt;
    return it->second;
}

int32_t FileRegistrations::RegisterFileService(vk::EffectRef ref, vk::BasicSuite* basic, const char* key,
                                               const char* path, uint64_t zero64, int32_t zero1, int32_t zero2) {
    Instance& instance = InstanceOf(ref, "RegisterFile");
    const auto args = [&] {
        return Args{ArgText(key), ArgText(path), ArgInt(int64_t(zero64)), ArgInt(zero1), ArgInt(zero2)};
    };
    return Serve(instance, "RegisterFile", args, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        // The registration is found through the caller's BasicSuite: it must be the one this host handed out.
        if (basic == nullptr || basic != instance.In().basicSuite || key == nullptr || path == nullptr) {
            return kErrNotRegistered;
        }
        // A second registration under the same key replaces the path. Both texts are copied, so
        // the caller's buffers may go away afterwards.
        instance.registrations().registrations_[key] = path;
        return 0;
    });
}

int32_t FileRegistrations::GetRegisteredPath(vk::EffectRef ref, vk::BasicSuite* basic, const char* key,
                                             char* buffer, int32_t size) {
    Instance& instance = InstanceOf(ref, "GetRegisteredPath");
    return Serve(instance, "GetRegisteredPath", [&] { return Args{ArgText(key), ArgInt(size)}; },
                 [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        FileRegistrations& self = instance.registrations();
        // Refusing a size of 0 or less here matters for the casts to size_t below, where -1 would
        // become a huge length.
        if (basic == nullptr || basic != instance.In().basicSuite || key == nullptr || buffer == nullptr ||
            size <= 0) {
            return kErrNotRegistered;
        }
        auto it = self.registrations_.find(key);
        if (it == self.registrations_.end()) return kErrNotRegistered;
        if (self.unterminatedRegistration) {
            std::memset(buffer, 'x', size_t(size));
            return 0;
        }
        // The NUL needs room too: "a.png" takes 6 bytes, so a size of 5 is refused with the buffer
        // unwritten.
        if (it->second.size() + 1 > size_t(size)) return kErrNotRegistered;
        std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
        return 0;
    });
}

}  // namespace hostsim
