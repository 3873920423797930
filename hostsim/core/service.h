// How every host service is reached: the one registry of their names, and the
// one guard each runs under.
//
// A service is a callback of the in-record or utility table, a slot of a
// suite, or an operation of the host libraries the module links. Each one:
//   - is listed in Services() under the name the journal and Faults use, so a
//     fault sweep can walk them all;
//   - runs its body through Serve(), which journals the call with its
//     arguments, asks Faults whether this call must fail (counting it), hands
//     the answer to the body, records the result, and turns anything thrown
//     into an error code: nothing the host throws crosses into the module.
// The body decides where the fault takes effect (most answer with it at once;
// a release still releases), so each service keeps its documented behaviour.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostsim/core/faults.h"
#include "module/host/codes.h"

namespace hostsim {

class Instance;

struct ServiceInfo {
    std::string_view name;    // as journalled and as Faults names it
    std::string_view family;  // the suite or table it belongs to
    std::string_view failure; // what a failed call gives the module
    bool journalled = true;   // host-library operations are counted and failed, not journalled
    // Gives back, or takes over, what the module hands it (a release, a
    // parameter's default): that part is done whatever else goes wrong.
    bool handsOver = false;
};

// Every service the host offers, family by family.
std::span<const ServiceInfo> Services();
const ServiceInfo* FindService(std::string_view name);

// Code a service answers when its own code threw something other than
// std::bad_alloc (which answers kErrOutOfMemory).
constexpr int32_t kErrHostInternal = 0x4849;  // "HI"

// One call of a service, for the length of its body.
class ServiceCall {
public:
    ServiceCall(Instance& instance, std::string_view service, std::vector<std::string> args,
                uint64_t size = Faults::kAnySize);
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

    Instance& instance() const { return instance_; }
    // The code this call must fail with, when Faults says so.
    const std::optional<int32_t>& Fault() const { return fault_; }
    // Faults asked the host's own code to throw inside this call.
    bool ThrowInHost() const { return throwInHost_; }
    bool HandsOver() const { return handsOver_; }
    // Records what the host answered.
    void SetResult(int64_t result);

private:
    Instance& instance_;
    std::optional<size_t> entry_;
    std::optional<int32_t> fault_;
    bool throwInHost_ = false;
    bool handsOver_ = false;
};

// Runs a service body under the guard. args: a callable giving the call's
// arguments as journal texts (made inside the guard, so that even that cannot
// throw into the module). Body: Result(ServiceCall&). A body returning a code
// has it journalled as the result; a body returning a pointer sets its
// journal result itself. Anything thrown becomes kErrOutOfMemory or
// kErrHostInternal, or a null pointer.
template <typename Args, typename Body>
auto Serve(Instance& instance, std::string_view service, Args&& args, uint64_t size, Body&& body) noexcept
    -> std::invoke_result_t<Body, ServiceCall&> {
    using Result = std::invoke_result_t<Body, ServiceCall&>;
    std::optional<ServiceCall> call;
    auto fail = [&](int32_t code) {
        if constexpr (std::is_integral_v<Result>) {
            if (call) call->SetResult(code);
            return Result(code);
        } else {
            return Result{};
        }
    };
    try {
        call.emplace(instance, service, args(), size);
        // What a service hands over is done whatever else goes wrong (its body
        // sees ThrowInHost); any other service stops where the host threw.
        if (call->ThrowInHost() && !call->HandsOver()) throw std::bad_alloc();
        Result result = body(*call);
        if (call->ThrowInHost()) throw std::bad_alloc();
        if constexpr (std::is_integral_v<Result>) call->SetResult(result);
        return result;
    } catch (const std::bad_alloc&) {
        return fail(vk::kErrOutOfMemory);
    } catch (...) {
        return fail(kErrHostInternal);
    }
}

template <typename Args, typename Body>
auto Serve(Instance& instance, std::string_view service, Args&& args, Body&& body) noexcept {
    return Serve(instance, service, std::forward<Args>(args), Faults::kAnySize, std::forward<Body>(body));
}

// The arguments of a call, for Serve: Args{ArgInt(n), ...} made on demand.
using Args = std::vector<std::string>;

}  // namespace hostsim
