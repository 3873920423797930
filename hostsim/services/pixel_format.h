// The pixel format suite: formats the effect registers, and the format of a world.
#pragma once

#include <cstdint>
#include <optional>

#include "module/host/contract.h"

namespace hostsim {

class Instance;

class PixelFormats {
public:
    explicit PixelFormats(Instance& owner);
    // Offers the suite.
    void Install();

    // GetWorldPixelFormat reports this for the output instead of its own format.
    std::optional<uint32_t> outputFormatOverride;

private:
    static int32_t AddPixelFormat(vk::EffectRef ref, uint32_t format);
    static int32_t ClearPixelFormats(vk::EffectRef ref);
    static int32_t GetWorldPixelFormat(const vk::EffectWorld* world, uint32_t* format);

    Instance& owner_;
    vk::PixelFormatSuite1 suite_{};
};

}  // namespace hostsim
