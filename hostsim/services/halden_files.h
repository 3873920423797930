// The host file suite ("Halden File Suite", version 2): two filter texts for
// the file-open dialog, a description and a ';'-separated pattern list of the
// image types the host decodes (from the codec table).
//
// Each text is kept as the raw bytes the suite reports (its NUL included), so
// tests can hand the module texts with inner NULs or none. The operations'
// names serve Faults: "GetFirstFilterTextSize", "GetFirstFilterText",
// "GetSecondFilterTextSize", "GetSecondFilterText"; Faults::MissingSuite
// ("Halden File Suite") withdraws the suite.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "module/host/contract.h"

namespace hostsim {

class Instance;

// The text operation was given a buffer smaller than the text.
constexpr int32_t kErrFilterBufferSize = 0x4642;

class HaldenFiles {
public:
    explicit HaldenFiles(Instance& owner);
    // Offers the suite.
    void Install();

    // The bytes the text operation writes (which: 0 first, 1 second); the size
    // operation reports their count unless SetReportedSize says otherwise.
    void SetFilterText(int which, std::string bytes);
    const std::string& FilterText(int which) const { return texts_.at(size_t(which)); }
    // The size the size operation reports instead (0: no text); nullopt restores.
    void SetReportedSize(int which, std::optional<uint32_t> size);

private:
    static int32_t FirstSize(int32_t zero, uint32_t* size);
    static int32_t FirstText(int32_t zero, uint32_t size, char* buffer);
    static int32_t SecondSize(int32_t zero, uint32_t* size);
    static int32_t SecondText(int32_t zero, uint32_t size, char* buffer);
    static int32_t Size(int which, int32_t zero, uint32_t* size);
    static int32_t Text(int which, int32_t zero, uint32_t size, char* buffer);

    Instance& owner_;
    vk::HaldenFileSuite2 suite_{};
    std::array<std::string, 2> texts_;
    std::array<std::optional<uint32_t>, 2> reportedSize_;
};

}  // namespace hostsim
