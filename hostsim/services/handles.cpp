#include "hostsim/services/handles.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"

namespace hostsim {
namespace {
// New blocks are filled with this, so the module cannot rely on zeroed memory.
constexpr unsigned char kFreshFill = 0xA5;
}  // namespace

Handles::~Handles() {
    for (auto& [handle, size] : handles_) {
        std::free(*handle);
        delete handle;
    }
}

void Handles::Install(vk::UtilCallbacks& table) {
    table.newHandle = &Handles::NewHandle;
    table.disposeHandle = &Handles::DisposeHandle;
    table.formatText = &Handles::FormatText;
    table.copyText = &Handles::CopyText;
}

vk::Handle Handles::NewHandle(uint32_t size) {
    Instance& instance = RequireCurrent("NewHandle");
    return Serve(instance, "NewHandle", [&] { return Args{ArgInt(size)}; }, size, [&](ServiceCall& call) -> vk::Handle {
        if (call.Fault()) return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        std::memset(block, kFreshFill, size);
        auto handle = new void*(block);
        instance.handles().handles_[handle] = size;
        ++instance.balance().handles;
        instance.balance().handleBytes += size;
        call.SetResult(1);
        return handle;
    });
}

int32_t Handles::DisposeHandle(vk::Handle handle) {
    Instance& instance = RequireCurrent("DisposeHandle");
    return Serve(instance, "DisposeHandle", [&] { return Args{ArgPtr(handle)}; }, [&](ServiceCall& call) {
        // Counted on entry like every service, so that "the nth call" means the
        // nth call the module made, a misused one included. An injected failure
        // is only the answer: the handle is released all the same.
        const int32_t code = call.Fault().value_or(0);
        auto& handles = instance.handles().handles_;
        auto it = handles.find(handle);
        if (it == handles.end()) {
            ++instance.balance().misuse;
            return code;
        }
        --instance.balance().handles;
        instance.balance().handleBytes -= it->second;
        std::free(*handle);
        delete handle;
        handles.erase(it);
        return code;
    });
}

size_t Handles::BoundFor(const char* destination) const {
    const char* begin = owner_.Out().returnMessage;
    const char* end = begin + sizeof owner_.Out().returnMessage;
    if (destination >= begin && destination < end) return size_t(end - destination);
    return 0;
}

int32_t Handles::FormatText(char* destination, const char* format, ...) {
    Instance& instance = RequireCurrent("FormatText");
    va_list args;
    va_start(args, format);
    const int32_t result = Serve(instance, "FormatText", [&] { return Args{ArgText(format)}; }, [&](ServiceCall& call) {
        if (call.Fault()) return *call.Fault();
        const size_t bound = instance.handles().BoundFor(destination);
        // Outside the message buffer the host cannot know the room; the module's
        // formats hold no conversions, so the text is as long as the format.
        const size_t room = bound != 0 ? bound : std::strlen(format) + 1;
        if (std::strchr(format, '%') != nullptr) {
            // A conversion would read arguments the module never passed (a text
            // handed over as the format, say): counted, and written as it stands.
            ++instance.balance().misuse;
            std::snprintf(destination, room, "%s", format);
            return 0;
        }
        std::vsnprintf(destination, room, format, args);
        return 0;
    });
    va_end(args);
    return result;
}

int32_t Handles::CopyText(char* destination, const char* source) {
    Instance& instance = RequireCurrent("CopyText");
    return Serve(instance, "CopyText", [&] { return Args{ArgText(source)}; }, [&](ServiceCall& call) {
        if (call.Fault()) return *call.Fault();
        const size_t bound = instance.handles().BoundFor(destination);
        if (bound != 0) {
            std::snprintf(destination, bound, "%s", source);
        } else {
            std::strcpy(destination, source);
        }
        return 0;
    });
}

}  // namespace hostsim
