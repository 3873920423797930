// Handles and texts: the utility callbacks every command may use.
#pragma once

#include <cstdint>
#include <map>

#include "module/host/callbacks.h"

namespace hostsim {

class Instance;

class Handles {
public:
    explicit Handles(Instance& owner) : owner_(owner) {}
    ~Handles();
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    void Install(vk::UtilCallbacks& table);

    // Live handles and their sizes.
    const std::map<vk::Handle, uint32_t>& Live() const { return handles_; }

private:
    static vk::Handle NewHandle(uint32_t size);
    static int32_t DisposeHandle(vk::Handle handle);
    static int32_t FormatText(char* destination, const char* format, ...);
    static int32_t CopyText(char* destination, const char* source);

    // Bound for a text written at destination: the rest of the instance's
    // returnMessage when it points there, otherwise none (0).
    size_t BoundFor(const char* destination) const;

    Instance& owner_;
    std::map<vk::Handle, uint32_t> handles_;
};

}  // namespace hostsim
