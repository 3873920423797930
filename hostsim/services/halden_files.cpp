/*
 * Serves two dialog filter texts to the module through a suite with a size and a text operation
 * for each. The suite's functions receive no instance and no index, so four small static functions
 * supply 0 or 1 and pass on to Size or Text, which take the instance current at the call. The
 * texts start out from the codec functions and can be replaced; an overridden size changes what
 * Size reports, while Text goes by the bytes really held.
 */
#include "hostsim/services/halden_files.h"

#include <algorithm>
#include <cstring>

#include "hostsim/codecs/codec.h"
#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/suite_broker.h"

namespace hostsim {
namespace {

// Both name tables are indexed by which, so their order must match texts_, or a fault meant for
// one operation would hit the other.
constexpr const char* kSizeNames[2] = {"GetFirstFilterTextSize", "GetSecondFilterTextSize"};
constexpr const char* kTextNames[2] = {"GetFirstFilterText", "GetSecondFilterText"};

}  // namespace

HaldenFiles::HaldenFiles(Instance& owner) : owner_(owner) {
    // What the codec table reads, each text with its NUL.
    texts_[0] = DialogFilterDescription() + '\0';
    texts_[1] = DialogFilterPatterns() + '\0';
    suite_.getFirstFilterTextSize = &HaldenFiles::FirstSize;
    suite_.getFirstFilterText = &HaldenFiles::FirstText;
    suite_.getSecondFilterTextSize = &HaldenFiles::SecondSize;
    suite_.getSecondFilterText = &HaldenFiles::SecondText;
}

void HaldenFiles::Install() { owner_.broker().Offer(vk::kHaldenFileSuiteName, vk::kHaldenFileSuiteVersion, &suite_); }

void HaldenFiles::SetFilterText(int which, std::string bytes) { texts_.at(size_t(which)) = std::move(bytes); }

void HaldenFiles::SetReportedSize(int which, std::optional<uint32_t> size) { reportedSize_.at(size_t(which)) = size; }

int32_t HaldenFiles::FirstSize(int32_t zero, uint32_t* size) { return Size(0, zero, size); }
int32_t HaldenFiles::FirstText(int32_t zero, uint32_t size, char* buffer) { return Text(0, zero, size, buffer); }
int32_t HaldenFiles::SecondSize(int32_t zero, uint32_t* size) { return Size(1, zero, size); }
int32_t HaldenFiles::SecondText(int32_t zero, uint32_t size, char* buffer) { return Text(1, zero, size, buffer); }

int32_t HaldenFiles::Size(int which, int32_t zero, uint32_t* size) {
    Instance& instance = RequireCurrent(kSizeNames[which]);
    return Serve(instance, kSizeNames[which], [&] { return Args{ArgInt(zero), ArgPtr(size)}; },
                 [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        if (size == nullptr) return kErrFilterBufferSize;
        const HaldenFiles& self = instance.fileSuite();
        // Presence decides, not the value: an override of 0 is reported as 0 instead of falling
        // back to the text's length.
        const auto& override = self.reportedSize_[size_t(which)];
        *size = override ? *override : uint32_t(self.texts_[size_t(which)].size());
        return 0;
    });
}

int32_t HaldenFiles::Text(int which, int32_t zero, uint32_t size, char* buffer) {
    Instance& instance = RequireCurrent(kTextNames[which]);
    return Serve(instance, kTextNames[which], [&] { return Args{ArgInt(zero), ArgInt(size), ArgPtr(buffer)}; },
                 size, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        if (buffer == nullptr) return kErrFilterBufferSize;
        const std::string& text = instance.fileSuite().texts_[size_t(which)];
        // Never beyond the caller's buffer; a short buffer gets what fits and an error.
        std::memcpy(buffer, text.data(), std::min<size_t>(size, text.size()));
        // With a text of 10 bytes and a size of 4, four bytes are written without an added NUL and
        // the error is returned; a size of 10 or more gives 0.
        return size < text.size() ? kErrFilterBufferSize : 0;
    });
}

}  // namespace hostsim
