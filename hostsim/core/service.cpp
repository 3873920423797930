/*
 * Holds the table of service names and opens each service call against it. A ServiceCall looks its
 * name up, journals the call if the table says so, then asks Faults for a verdict, which Serve()
 * and the service body read back from it. The table must therefore list a name before any service
 * runs under it.
 */
#include "hostsim/core/service.h"

#include <cstdio>
#include <cstdlib>

#include "hostsim/core/instance.h"

namespace hostsim {
namespace {

constexpr char kCode[] = "an error code";
// The trailing flags are journalled and handsOver, in that order. A row that leaves them out is
// journalled and hands nothing over; a row that needs handsOver has to spell out the first flag
// too.
constexpr ServiceInfo kServices[] = {
    {"NewHandle", "handles and texts", "a null handle"},
    {"DisposeHandle", "handles and texts", "an error code, the handle released all the same", true, true},
    {"FormatText", "handles and texts", kCode},
    {"CopyText", "handles and texts", kCode},
    {"NewWorld", "worlds", kCode},
    {"DisposeWorld", "worlds", "an error code, the world released all the same", true, true},
    {"FillWorld", "worlds", kCode},
    {"CopyWorld", "worlds", kCode},
    {"AddParam", "parameters", "an error code, the default value it was handed kept all the same", true, true},
    {"OpenStringTable", "string tables", kCode},
    {"GetTableString", "string tables", "a null text"},
    {"CloseStringTable", "string tables", "an error code, the table closed all the same", true, true},
    {"Acquire", "suite broker", kCode},
    {"Release", "suite broker", "an error code, the suite released all the same", true, true},
    {"AddPixelFormat", "pixel format suite", kCode},
    {"ClearPixelFormats", "pixel format suite", kCode},
    {"GetWorldPixelFormat", "pixel format suite", kCode},
    {"RenderFileToWorld", "media rendering suite", kCode},
    {"GetFileFrameInfo", "media rendering suite", kCode},
    {"RegisterFile", "file registration suite", kCode},
    {"GetRegisteredPath", "file registration suite", kCode},
    {"GetFirstFilterTextSize", "Halden file suite", kCode},
    {"GetFirstFilterText", "Halden file suite", kCode},
    {"GetSecondFilterTextSize", "Halden file suite", kCode},
    {"GetSecondFilterText", "Halden file suite", kCode},
    {"SmallBlockAllocator::Allocate", "host libraries", "std::bad_alloc thrown", false},
    {"OS_FileOpenDialog::RunModal", "host libraries",
     "std::bad_alloc thrown for the out-of-memory code, std::runtime_error for any other", false},
};

}  // namespace

std::span<const ServiceInfo> Services() { return kServices; }

// Names are compared exactly, case included; an unlisted one gives null.
const ServiceInfo* FindService(std::string_view name) {
    for (const ServiceInfo& info : kServices)
        if (info.name == name) return &info;
    return nullptr;
}

ServiceCall::ServiceCall(Instance& instance, std::string_view service, std::vector<std::string> args, uint64_t size)
    : instance_(instance) {
    const ServiceInfo* info = FindService(service);
    if (info == nullptr) {
        // A service the registry does not list could not be swept: a fault of the host's own code.
        std::fprintf(stderr, "hostsim: service %.*s is not in the registry\n", int(service.size()), service.data());
        std::abort();
    }
    // entry_ stays empty for a service that is not journalled, which later makes SetResult do
    // nothing.
    if (info->journalled) entry_ = instance.journal().Record(std::string(service), std::move(args));
    fault_ = instance.faults().Check(service, size);
    handsOver_ = info->handsOver;
    // kThrowInHost is a marker and not a code for the module. It is moved into throwInHost_ and
    // fault_ is emptied, so a body that asks Fault() never answers with the marker.
    if (fault_ == Faults::kThrowInHost) {
        throwInHost_ = true;
        fault_.reset();
    }
}

void ServiceCall::SetResult(int64_t result) {
    if (entry_) instance_.journal().SetResult(*entry_, result);
}

}  // namespace hostsim
