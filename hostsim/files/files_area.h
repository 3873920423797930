// The host file suite ("Halden File Suite", version 2) and the host's side of
// the options dialog.
//
// The suite hands out two filter texts for the file-open dialog: a
// description and a ';'-separated pattern list of the image types the host
// decodes. Each text is kept as the raw bytes the suite reports (its NUL
// included), so tests can hand the module texts with inner NULs or none.
// Every call is journalled with the operation's name; the names also serve
// Faults::FailCall: "GetFirstFilterTextSize", "GetFirstFilterText",
// "GetSecondFilterTextSize", "GetSecondFilterText". Faults::MissingSuite
// ("Halden File Suite") withdraws the suite.
//
// Install also adds the host allocator (tarnbase's SmallBlockAllocator) to the
// instance's balance: hostAllocBlocks, hostAllocBytes, hostAllocMisuse, and
// live dialogs (hostDialogs).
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

// The defaults, with their NUL.
extern const char kImageFilterDescription[];
extern const char kImageFilterPatterns[];

class FilesArea {
public:
    explicit FilesArea(Instance& owner);
    ~FilesArea();
    FilesArea(const FilesArea&) = delete;
    FilesArea& operator=(const FilesArea&) = delete;

    // Offers the host file suite and adds the host libraries' counters to the balance.
    void Install();

    // --- the filter texts (which: 0 first, 1 second) ----------------------------
    // The bytes the text operation writes; the size operation reports their
    // count unless SetReportedSize says otherwise.
    void SetFilterText(int which, std::string bytes);
    const std::string& FilterText(int which) const { return texts_.at(size_t(which)); }
    // The size the size operation reports instead (0: no text); nullopt restores.
    void SetReportedSize(int which, std::optional<uint32_t> size);

    // --- the options dialog, from the host's side --------------------------------
    // Scripts the dialog to accept utf8Path, then sends kCmdDoDialog.
    int32_t ChooseMatte(const std::string& utf8Path);
    // Scripts the dialog to be cancelled, then sends kCmdDoDialog.
    int32_t CancelDialog();
    // Sends kCmdDoDialog with whatever the dialog has been scripted with.
    int32_t RunDialog();

    // Puts the host libraries back as a new session finds them: no scripted
    // answers, no dialog record, a main window, no translations, no refused
    // allocations.
    static void ResetHostLibraries();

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
