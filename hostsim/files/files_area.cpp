/*
 * Answers the module's questions about the two file-filter texts and drives its options dialog
 * from the host's side. The suite's entry points carry no context, so the thin wrappers only pick
 * index 0 or 1, and the shared Size and Text find the current Instance and its FilesArea. Install
 * puts the suite on offer at the broker, from where the module acquires it. ChooseMatte and
 * CancelDialog queue an answer in the host library first and send the dialog command second.
 */
#include "hostsim/files/files_area.h"

#include <algorithm>
#include <cstring>

#include "hostlibs/control/allocator_control.h"
#include "hostlibs/control/dialog_control.h"
#include "hostlibs/control/localizer_control.h"
#include "hostlibs/control/workspace_control.h"
#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"

namespace hostsim {

// What stb_image, the host's decoder, reads.
const char kImageFilterDescription[] = "Image files (PNG, JPEG, BMP, TGA, GIF, PSD, HDR, PIC, PNM)";
const char kImageFilterPatterns[] = "*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.gif;*.psd;*.hdr;*.pic;*.pnm;*.ppm;*.pgm";

namespace {

// Indexed by which. The same string goes to RequireCurrent, the journal and the fault check, so a
// fault has to be set under exactly this spelling.
constexpr const char* kSizeNames[2] = {"GetFirstFilterTextSize", "GetSecondFilterTextSize"};
constexpr const char* kTextNames[2] = {"GetFirstFilterText", "GetSecondFilterText"};

}  // namespace

FilesArea::FilesArea(Instance& owner) : owner_(owner) {
    // sizeof counts the closing NUL, which makes it part of the stored bytes and of the reported
    // size; assigning from the pointer alone would drop it.
    texts_[0].assign(kImageFilterDescription, sizeof kImageFilterDescription);
    texts_[1].assign(kImageFilterPatterns, sizeof kImageFilterPatterns);
    suite_.getFirstFilterTextSize = &FilesArea::FirstSize;
    suite_.getFirstFilterText = &FilesArea::FirstText;
    suite_.getSecondFilterTextSize = &FilesArea::SecondSize;
    suite_.getSecondFilterText = &FilesArea::SecondText;
}

FilesArea::~FilesArea() = default;

void FilesArea::Install() {
    // The broker keeps this pointer, not a copy of the table, so this object must stay alive while
    // the suite is on offer.
    owner_.broker().Offer(vk::kHaldenFileSuiteName, vk::kHaldenFileSuiteVersion, &suite_);
    Balance& balance = owner_.balance();
    balance.AddProbe("hostAllocBlocks", [] { return tarnbase::control::Allocator().liveBlocks; });
    balance.AddProbe("hostAllocBytes", [] { return tarnbase::control::Allocator().liveBytes; });
    balance.AddProbe("hostAllocMisuse", [] { return tarnbase::control::Allocator().misuse; });
    balance.AddProbe("hostDialogs", [] { return tarnview::control::Dialogs().live; });
}

// at() throws std::out_of_range for an index other than 0 or 1; a negative one becomes a huge
// size_t and is refused the same way.
void FilesArea::SetFilterText(int which, std::string bytes) { texts_.at(size_t(which)) = std::move(bytes); }

void FilesArea::SetReportedSize(int which, std::optional<uint32_t> size) { reportedSize_.at(size_t(which)) = size; }

int32_t FilesArea::ChooseMatte(const std::string& utf8Path) {
    tarnview::control::QueueAccept(utf8Path);
    return RunDialog();
}

int32_t FilesArea::CancelDialog() {
    tarnview::control::QueueCancel();
    return RunDialog();
}

int32_t FilesArea::RunDialog() { return owner_.Call(vk::kCmdDoDialog); }

// Touches only state held by the libraries: filter texts and reported sizes set on a FilesArea
// outlast it.
void FilesArea::ResetHostLibraries() {
    tarnview::control::ResetDialogs();
    tarnview::control::SetInteractive(false);
    tarndesk::control::SetMainWindowPresent(true);
    tarnbase::control::ClearTranslations();
    tarnbase::control::ResetAllocatorFaults();
}

int32_t FilesArea::FirstSize(int32_t zero, uint32_t* size) { return Size(0, zero, size); }
int32_t FilesArea::FirstText(int32_t zero, uint32_t size, char* buffer) { return Text(0, zero, size, buffer); }
int32_t FilesArea::SecondSize(int32_t zero, uint32_t* size) { return Size(1, zero, size); }
int32_t FilesArea::SecondText(int32_t zero, uint32_t size, char* buffer) { return Text(1, zero, size, buffer); }

int32_t FilesArea::Size(int which, int32_t zero, uint32_t* size) {
    Instance& instance = RequireCurrent(kSizeNames[which]);
    FilesArea& self = instance.files();
    const size_t entry = instance.journal().Record(kSizeNames[which], {ArgInt(zero), ArgPtr(size)});
    auto answer = [&](int32_t code) {
        instance.journal().SetResult(entry, code);
        return code;
    };
    if (auto code = instance.faults().Check(kSizeNames[which])) return answer(*code);
    if (size == nullptr) return answer(kErrFilterBufferSize);
    // An override changes the reported count alone. With a 10-byte text and an override of 0, Size
    // says 0 while Text still works from all 10 bytes.
    const auto& override = self.reportedSize_[size_t(which)];
    *size = override ? *override : uint32_t(self.texts_[size_t(which)].size());
    return answer(0);
}

int32_t FilesArea::Text(int which, int32_t zero, uint32_t size, char* buffer) {
    Instance& instance = RequireCurrent(kTextNames[which]);
    FilesArea& self = instance.files();
    const size_t entry =
        instance.journal().Record(kTextNames[which], {ArgInt(zero), ArgInt(size), ArgPtr(buffer)});
    auto answer = [&](int32_t code) {
        instance.journal().SetResult(entry, code);
        return code;
    };
    if (auto code = instance.faults().Check(kTextNames[which], size)) return answer(*code);
    if (buffer == nullptr) return answer(kErrFilterBufferSize);
    const std::string& text = self.texts_[size_t(which)];
    // Never beyond the caller's buffer; a short buffer gets what fits and an error.
    std::memcpy(buffer, text.data(), std::min<size_t>(size, text.size()));
    // With a 10-byte text and size 4, four bytes are copied, no NUL is added and the error is
    // returned; size 10 or more gives 0.
    return answer(size < text.size() ? kErrFilterBufferSize : 0);
}

}  // namespace hostsim
