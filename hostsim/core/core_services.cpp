#include "hostsim/core/core_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"

namespace hostsim {
namespace {
// New blocks are filled with this, so the module cannot rely on zeroed memory.
constexpr unsigned char kFreshFill = 0xA5;
}  // namespace

CoreServices::~CoreServices() {
    for (auto& [handle, size] : handles_) {
        std::free(*handle);
        delete handle;
    }
}

void CoreServices::Install(vk::UtilCallbacks& table) {
    table.newHandle = &CoreServices::NewHandle;
    table.disposeHandle = &CoreServices::DisposeHandle;
    table.formatText = &CoreServices::FormatText;
    table.copyText = &CoreServices::CopyText;
}

vk::Handle CoreServices::NewHandle(uint32_t size) {
    Instance& instance = RequireCurrent("NewHandle");
    const size_t entry = instance.journal().Record("NewHandle", {ArgInt(size)});
    if (instance.faults().Check("NewHandle", size)) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    std::memset(block, kFreshFill, size);
    auto handle = new void*(block);
    instance.core().handles_[handle] = size;
    ++instance.balance().handles;
    instance.balance().handleBytes += size;
    instance.journal().SetResult(entry, 1);
    return handle;
}

int32_t CoreServices::DisposeHandle(vk::Handle handle) {
    Instance& instance = RequireCurrent("DisposeHandle");
    const size_t entry = instance.journal().Record("DisposeHandle", {ArgPtr(handle)});
    // Counted on entry like every service, so that "the nth call" means the
    // nth call the module made, a misused one included. An injected failure
    // is only the answer: the handle is released all the same.
    const int32_t code = instance.faults().Check("DisposeHandle").value_or(0);
    instance.journal().SetResult(entry, code);
    auto& handles = instance.core().handles_;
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
}

size_t CoreServices::BoundFor(const char* destination) const {
    const char* begin = owner_.Out().returnMessage;
    const char* end = begin + sizeof owner_.Out().returnMessage;
    if (destination >= begin && destination < end) return size_t(end - destination);
    return 0;
}

int32_t CoreServices::FormatText(char* destination, const char* format, ...) {
    Instance& instance = RequireCurrent("FormatText");
    const size_t entry = instance.journal().Record("FormatText", {ArgText(format)});
    if (auto code = instance.faults().Check("FormatText")) {
        instance.journal().SetResult(entry, *code);
        return *code;
    }
    const size_t bound = instance.core().BoundFor(destination);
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
    va_list args;
    va_start(args, format);
    std::vsnprintf(destination, room, format, args);
    va_end(args);
    return 0;
}

int32_t CoreServices::CopyText(char* destination, const char* source) {
    Instance& instance = RequireCurrent("CopyText");
    const size_t entry = instance.journal().Record("CopyText", {ArgText(source)});
    if (auto code = instance.faults().Check("CopyText")) {
        instance.journal().SetResult(entry, *code);
        return *code;
    }
    const size_t bound = instance.core().BoundFor(destination);
    if (bound != 0) {
        std::snprintf(destination, bound, "%s", source);
    } else {
        std::strcpy(destination, source);
    }
    return 0;
}

}  // namespace hostsim
