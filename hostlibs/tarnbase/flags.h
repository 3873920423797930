// A set of option bits, passed by const reference to the host's UI calls.
#pragma once

namespace tarnbase::utility {

template <typename Bits>
class Flags {
public:
    constexpr Flags() noexcept = default;
    constexpr explicit Flags(Bits bits) noexcept : bits_(bits) {}

    constexpr Bits Value() const noexcept { return bits_; }
    constexpr bool Has(Bits bit) const noexcept { return (bits_ & bit) == bit; }

private:
    Bits bits_{};
};
static_assert(sizeof(Flags<unsigned long>) == sizeof(unsigned long));

}  // namespace tarnbase::utility
