// The file registration suite: paths the effect registers under a key, found
// again through the BasicSuite the host handed out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "module/host/contract.h"

namespace hostsim {

class Instance;

// No file registered under the key, or it does not fit the buffer.
constexpr int32_t kErrNotRegistered = 0x4D52;

class FileRegistrations {
public:
    explicit FileRegistrations(Instance& owner);
    // Offers the suite.
    void Install();

    // From the host's side: what a host registers for the effect (a matte sequence, say).
    void RegisterFile(const std::string& key, const std::string& path) { registrations_[key] = path; }
    void ForgetRegistrations() { registrations_.clear(); }
    std::optional<std::string> RegisteredPath(const std::string& key) const;
    // GetRegisteredPath fills the whole buffer without a NUL (a misbehaving host).
    bool unterminatedRegistration = false;

private:
    static int32_t RegisterFileService(vk::EffectRef ref, vk::BasicSuite* basic, const char* key, const char* path,
                                       uint64_t zero64, int32_t zero1, int32_t zero2);
    static int32_t GetRegisteredPath(vk::EffectRef ref, vk::BasicSuite* basic, const char* key, char* buffer,
                                     int32_t size);

    Instance& owner_;
    vk::FileRegistrationSuite1 suite_{};
    std::map<std::string, std::string> registrations_;
};

}  // namespace hostsim
