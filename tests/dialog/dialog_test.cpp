// The matte file dialog as a host drives it: the refresh from the file
// registration, the filter texts, the parent and caption, storing, flagging
// and registering an accepted file, refusals, and every failure absorbed with
// nothing left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "hostlibs/control/allocator_control.h"
#include "hostlibs/control/dialog_control.h"
#include "hostlibs/control/localizer_control.h"
#include "hostlibs/control/workspace_control.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/services.h"
#include "hostsim/services/dialog_host.h"
#include "hostsim/codecs/codec.h"
#include "hostsim/services/worlds.h"
#include "hostsim/services/parameters.h"
#include "hostsim/projects/project.h"
#include "hostsim/io/path.h"
#include "tests/support/module_under_test.h"

namespace {

using hostsim::Instance;
namespace dialogctl = tarnview::control;

constexpr char kAcquireFailed[] = "Not able to acquire KVFX Suite.";
// The path block holds 260 bytes, one of them for the terminating NUL, which leaves 259 for the
// text.
constexpr char kTooLong[] = "The matte image path is longer than 259 bytes; it was not used.";
// What the codec table reads (HDR is refused, so not offered).
const std::string kDescription = "Image files (PNG, JPEG, BMP, TGA, GIF, PSD, PIC, PNM)";
// Neither text carries its NUL here; a test that hands one to the file suite appends it, because
// the suite's texts are counted with their terminator.
const std::string kPatterns = "*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.gif;*.psd;*.pic;*.pnm;*.ppm;*.pgm";

// An instance through global and parameter setup, the host libraries fresh;
// on the way out everything must be back, the host allocator included.
class Dialog : public ::testing::Test {
protected:
    // The instance belongs to the session. The reference can be bound here because session is
    // declared before instance and so is initialised first.
    Dialog() : session(FreshSession()), instance(session->instance()) {}

    // The libraries are reset before the session is built, so that no dialog, block or translation
    // of an earlier test enters this one's counts.
    static std::unique_ptr<hostsim::Session> FreshSession() {
        hostsim::DialogHost::ResetHostLibraries();
        return testsupport::BuiltSession();
    }

    void SetUp() override {
        // Parameter setup must have made the path block. The fixture's helpers and nearly every
        // test rely on it, so a missing one stops the test here.
        ASSERT_NE(PathValue(), nullptr);
        // Setup made host calls of its own; clearing the journal leaves only what the test's
        // commands do.
        instance.journal().Clear();
        instance.ClearMessage();
    }
    void TearDown() override {
        // An answer still queued means that a dialog the test counted on never ran. A test that
        // expects this has to call ResetDialogs itself.
        EXPECT_EQ(dialogctl::PendingAnswers(), 0u);
        EXPECT_NO_THROW(session->TearDown());
        hostsim::DialogHost::ResetHostLibraries();
    }

    // Gives the pointer itself by reference, so that a test can take the block away and put it
    // back.
    void*& PathValue() { return instance.params().Value(vk::kParamMattePath).u.arb.value; }
    int32_t& ChangeFlags() { return instance.params().Value(vk::kParamMattePath).changeFlags; }
    std::string Stored() { return instance.params().MattePath(); }
    std::string Registered() { return instance.registrations().RegisteredPath(vk::kFileRegistrationKey).value_or("<none>"); }
    size_t Count(const char* name) { return instance.journal().Count(name); }
    // What a command may hold only while it runs: suites, host strings, dialogs.
    std::string CommandLeftovers() {
        // Returns an empty string when nothing is held, otherwise each count that is not zero, for
        // example "suites=1 dialogs=1 ", so a failed comparison names what was left.
        const auto alloc = tarnbase::control::Allocator();
        std::string out;
        for (auto [name, value] : {std::pair<const char*, int64_t>{"suites", instance.balance().suites},
                                   {"hostAllocBlocks", alloc.liveBlocks},
                                   {"hostAllocBytes", alloc.liveBytes},
                                   {"hostAllocMisuse", alloc.misuse},
                                   {"dialogs", dialogctl::Dialogs().live}}) {
            if (value != 0) out += std::string(name) + "=" + std::to_string(value) + " ";
        }
        return out;
    }

    std::unique_ptr<hostsim::Session> session;
    Instance& instance;
};

TEST_F(Dialog, WithoutPathBlockNothingHappens) {
    // The pointer is kept and put back after the command, since the block still belongs to the
    // instance and teardown needs it.
    void* held = PathValue();
    PathValue() = nullptr;
    dialogctl::QueueAccept("/m/a.png");
    EXPECT_EQ(instance.dialog().RunDialog(), vk::kErrNone);
    PathValue() = held;
    // The entry point alone is journalled: with no block to fill, the command acquires no suite
    // and asks for no text.
    EXPECT_EQ(instance.journal().Names(), std::vector<std::string>{"EffectMain"});
    EXPECT_EQ(dialogctl::Dialogs().modalRuns, 0);
    EXPECT_EQ(dialogctl::PendingAnswers(), 1u);
    // The accepted path was never taken, which is the point of the test, so it is dropped here
    // before TearDown checks for pending answers.
    dialogctl::ResetDialogs();
}

TEST_F(Dialog, CallsTheHostInTheDocumentedOrder) {
    // Registering directly on the host object leaves no journal entry; the single RegisterFile
    // expected below is the module's own.
    instance.registrations().RegisterFile(vk::kFileRegistrationKey, "/reg/m.png");
    ASSERT_EQ(instance.dialog().ChooseMatte("/m/a.png"), vk::kErrNone);
    // Four suite uses follow one another: refresh from the registration, first text, second text,
    // registering the choice. Each suite is released before the next is acquired, and each text is
    // asked for its size before its bytes.
    const std::vector<std::string> expected = {
        "EffectMain",
        "Acquire", "GetRegisteredPath", "Release",
        "Acquire", "GetFirstFilterTextSize", "GetFirstFilterText", "Release",
        "Acquire", "GetSecondFilterTextSize", "GetSecondFilterText", "Release",
        "Acquire", "RegisterFile", "Release"};
    EXPECT_EQ(instance.journal().Names(), expected) << instance.journal().Dump();
    const auto acquires = instance.journal().Find("Acquire");
    ASSERT_EQ(acquires.size(), 4u);
    EXPECT_EQ(acquires[0].args[0], "\"PF File Registration Suite\"");
    EXPECT_EQ(acquires[1].args, (std::vector<std::string>{"\"Halden File Suite\"", "2"}));
    EXPECT_EQ(acquires[3].args, (std::vector<std::string>{"\"PF File Registration Suite\"", "1"}));
    // The second argument is the room offered for the path, the full 260 bytes with the
    // terminator.
    EXPECT_EQ(instance.journal().Find("GetRegisteredPath")[0].args,
              (std::vector<std::string>{"\"Varnel\"", "260"}));
    const auto text = instance.journal().Find("GetFirstFilterText")[0];
    // The size passed for the text counts its NUL: the description has 53 bytes, so 54 are asked
    // for.
    EXPECT_EQ(text.args[1], std::to_string(kDescription.size() + 1));
}

TEST_F(Dialog, RefreshesFromTheRegistrationAndCancelKeepsIt) {
    struct Case {
        const char* name;
        const char* registered;  // null: nothing registered
        const char* stored;
        const char* expected;
    };
    // In the third case the six bytes of "/r.png" land on a longer path. Without the NUL copied
    // after them the block would read "/r.pngnd/longer.png".
    const Case cases[] = {
        {"registered over empty", "/reg/m\xC3\xBC.png", "", "/reg/m\xC3\xBC.png"},
        {"registered over stored", "/reg/m.png", "/old.png", "/reg/m.png"},
        {"shorter over longer: its NUL copied too", "/r.png", "/old/and/longer.png", "/r.png"},
        {"nothing registered", nullptr, "/old.png", "/old.png"},
    };
    for (const Case& c : cases) {
        instance.registrations().ForgetRegistrations();
        if (c.registered != nullptr) instance.registrations().RegisterFile(vk::kFileRegistrationKey, c.registered);
        instance.params().SetMattePath(c.stored);
        // Any bits but 0x1, the one an accepted file sets. A refresh followed by a cancel must
        // leave them exactly so, for the user has changed nothing.
        ChangeFlags() = 0x6;
        instance.journal().Clear();
        EXPECT_EQ(instance.dialog().CancelDialog(), vk::kErrNone) << c.name;
        EXPECT_EQ(Stored(), c.expected) << c.name;
        EXPECT_EQ(ChangeFlags(), 0x6) << c.name;
        EXPECT_EQ(Count("RegisterFile"), 0u) << c.name;
        EXPECT_EQ(instance.Message(), "") << c.name;
    }
    // "Closed" is not "accepted" either.
    instance.registrations().ForgetRegistrations();
    // An answer with result code 2 and no path. The stored path is still the last case's
    // "/old.png", and it has to stay.
    dialogctl::QueueAnswer({dialogctl::AnswerKind::Result, {}, 2});
    EXPECT_EQ(instance.dialog().RunDialog(), vk::kErrNone);
    EXPECT_EQ(Stored(), "/old.png");
    EXPECT_EQ(Count("RegisterFile"), 0u);
}

TEST_F(Dialog, AcceptStoresFlagsAndRegistersTheFullPath) {
    // 1 + 254 + 4 bytes make 259, so with its NUL this path fills the block to the last byte.
    const std::string longest = "/" + std::string(254, 'a') + ".png";  // 259 bytes
    const std::string paths[] = {"/clips/matte.png", "/clips/matte-\xC3\xBC.png",
                                 "/clips/\xE9\x81\xAE\xE7\xBD\xA9/\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x88.png", longest};
    for (const std::string& path : paths) {
        instance.params().SetMattePath("/old/previous/and/longer/path.png");
        ChangeFlags() = 0x6;
        instance.journal().Clear();
        EXPECT_EQ(instance.dialog().ChooseMatte(path), vk::kErrNone) << path;
        EXPECT_EQ(Stored(), path);
        // The terminator follows the text in the block itself.
        EXPECT_EQ(static_cast<const char*>(PathValue())[path.size()], '\0');
        // Accepting adds bit 0x1 to the 0x6 already there and clears nothing.
        EXPECT_EQ(ChangeFlags(), 0x7) << path;
        EXPECT_EQ(Registered(), path);
        // Has to stop the test when it fails, because the next line takes the first entry of the
        // list.
        ASSERT_EQ(Count("RegisterFile"), 1u);
        EXPECT_EQ(instance.journal().Find("RegisterFile")[0].args,
                  (std::vector<std::string>{"\"Varnel\"", "\"" + path + "\"", "0", "0", "0"}));
        EXPECT_EQ(instance.Message(), "");
    }
}

TEST_F(Dialog, TheDialogIsGivenFiltersFlagsCaptionAndParent) {
    // A cancelled dialog is enough here, as the record of what it was given outlives it.
    dialogctl::QueueCancel();
    ASSERT_EQ(instance.dialog().RunDialog(), vk::kErrNone);
    auto record = dialogctl::LastDialog();
    EXPECT_EQ(record.parent, tarndesk::control::MainWindowNode());
    // Guards the comparison above, which would also hold if both pointers were null.
    EXPECT_NE(record.parent, nullptr);
    ASSERT_EQ(record.filters.size(), 1u);
    EXPECT_EQ(record.filters[0], (std::array<std::string, 3>{kDescription, kPatterns, ""}));
    EXPECT_EQ(record.flags, 4u);
    EXPECT_EQ(record.options, 0u);
    EXPECT_TRUE(record.titleSet);
    EXPECT_EQ(record.title, "Select a Matte Image");
    // While the dialog runs, the host holds the filter record, the list's copy of
    // it, the dialog's own copy and the dialog's title; the caption is gone.
    EXPECT_EQ(record.hostBlocksAtRun, 2 + 2 + 2 + 1);

    // The caption is looked up under its whole key.
    tarnbase::control::SetTranslations(
        {{"$$$/Orrery/KVFilters/KVVarnelKey/kStrDialogCaption", "Mattebild w\xC3\xA4hlen"}});
    // The translated caption holds a two-byte UTF-8 letter, which must arrive in the title
    // unchanged.
    EXPECT_EQ(instance.dialog().CancelDialog(), vk::kErrNone);
    EXPECT_EQ(dialogctl::LastDialog().title, "Mattebild w\xC3\xA4hlen");

    // With no main window the dialog gets a null parent and still runs, which makes three runs in
    // this test.
    tarndesk::control::SetMainWindowPresent(false);
    EXPECT_EQ(instance.dialog().CancelDialog(), vk::kErrNone);
    record = dialogctl::LastDialog();
    EXPECT_EQ(record.parent, nullptr);
    EXPECT_EQ(dialogctl::Dialogs().modalRuns, 3);
}

TEST_F(Dialog, FilterTextFaultsGiveEmptyTextsAndTheDialogStillShows) {
    struct Case {
        const char* name;
        void (*arrange)(Instance&);
        std::string first;
        std::string second;
        const char* message;
        size_t textCalls;  // calls of the two text operations
    };
    // A size that is 0 or fails skips the text call that would follow, so only the other text is
    // fetched and textCalls is 1. A text call that fails has still been made, so it counts and the
    // total is 2.
    const Case cases[] = {
        {"no host file suite", [](Instance& i) { i.faults().MissingSuite(vk::kHaldenFileSuiteName); }, "", "",
         kAcquireFailed, 0},
        {"suite pointer left null", [](Instance& i) { i.faults().NullSuite(vk::kHaldenFileSuiteName); }, "", "",
         kAcquireFailed, 0},
        {"first size 0", [](Instance& i) { i.fileSuite().SetReportedSize(0, 0); }, "", kPatterns, "", 1},
        {"second size 0", [](Instance& i) { i.fileSuite().SetReportedSize(1, 0); }, kDescription, "", "", 1},
        {"first size fails", [](Instance& i) { i.faults().FailCall("GetFirstFilterTextSize", 1, 7); }, "",
         kPatterns, "", 1},
        {"second text fails", [](Instance& i) { i.faults().FailCall("GetSecondFilterText", 1, 7); }, kDescription,
         "", "", 2},
        {"cut at first NUL",
         [](Instance& i) { i.fileSuite().SetFilterText(0, std::string("Images\0junk\0", 12)); }, "Images", kPatterns,
         "", 2},
        {"empty text", [](Instance& i) { i.fileSuite().SetFilterText(1, std::string("\0", 1)); }, kDescription, "",
         "", 2},
        {"no NUL within size", [](Instance& i) { i.fileSuite().SetFilterText(1, "*.png"); }, kDescription, "*.png", "",
         2},
        {"invalid UTF-8", [](Instance& i) { i.fileSuite().SetFilterText(0, std::string("Bild\xFF\0", 6)); },
         "Bild\xEF\xBF\xBD", kPatterns, "", 2},
    };
    // The cases share one instance, so faults, both texts and both reported sizes are put back
    // before each arrange; otherwise one case's fault would show in the next.
    for (const Case& c : cases) {
        instance.faults().Reset();
        instance.fileSuite().SetFilterText(0, kDescription + '\0');
        instance.fileSuite().SetFilterText(1, kPatterns + '\0');
        instance.fileSuite().SetReportedSize(0, std::nullopt);
        instance.fileSuite().SetReportedSize(1, std::nullopt);
        c.arrange(instance);
        instance.journal().Clear();
        instance.ClearMessage();
        // The run counter goes on across the cases, so each is measured against its value just
        // before the command.
        const int64_t runs = dialogctl::Dialogs().modalRuns;
        EXPECT_EQ(instance.dialog().ChooseMatte("/m/a.png"), vk::kErrNone) << c.name;
        EXPECT_EQ(dialogctl::Dialogs().modalRuns, runs + 1) << c.name;
        const auto record = dialogctl::LastDialog();
        ASSERT_EQ(record.filters.size(), 1u) << c.name;
        EXPECT_EQ(record.filters[0], (std::array<std::string, 3>{c.first, c.second, ""})) << c.name;
        // Only a suite that cannot be acquired is reported to the user. A bad size or a failed
        // text call just leaves that filter text empty, with no message.
        EXPECT_EQ(instance.Message(), c.message) << c.name;
        EXPECT_EQ(Count("GetFirstFilterText") + Count("GetSecondFilterText"), c.textCalls) << c.name;
        EXPECT_EQ(Stored(), "/m/a.png") << c.name;
        EXPECT_EQ(CommandLeftovers(), "") << c.name;
    }
}

TEST_F(Dialog, WithoutRegistrationSuiteTheFileIsStoredAndFlaggedOnly) {
    instance.params().SetMattePath("/old.png");
    ChangeFlags() = 0;
    instance.faults().MissingSuite(vk::kFileRegistrationSuiteName);
    // The missing suite is needed twice, for the refresh before the dialog and for registering
    // after it. Both steps drop out, while the choice is still stored and the command succeeds.
    EXPECT_EQ(instance.dialog().ChooseMatte("/m/a.png"), vk::kErrNone);
    EXPECT_EQ(Stored(), "/m/a.png");
    // The flags began at 0, so this shows that the changed flag is set and nothing else.
    EXPECT_EQ(ChangeFlags(), vk::kChangeFlagChanged);
    EXPECT_EQ(Count("RegisterFile"), 0u);
    EXPECT_EQ(Registered(), "<none>");
    EXPECT_EQ(instance.Message(), kAcquireFailed);
    EXPECT_EQ(dialogctl::Dialogs().modalRuns, 1);

    // A failing registration changes nothing for the module either.
    instance.faults().Reset();
    instance.faults().FailCall("RegisterFile", 0, 9);
    // With the suite present but its calls returning 9, the user gets no message, unlike with the
    // missing suite above.
    instance.faults().FailCall("GetRegisteredPath", 0, 9);
    instance.ClearMessage();
    EXPECT_EQ(instance.dialog().ChooseMatte("/m/b.png"), vk::kErrNone);
    EXPECT_EQ(Stored(), "/m/b.png");
    EXPECT_EQ(instance.Message(), "");
}

TEST_F(Dialog, PathsThatDoNotFitTheBlockAreRefusedAndTheUserTold) {
    // Chosen: 260 bytes.
    instance.params().SetMattePath("/old.png");
    ChangeFlags() = 0x2;
    // 1 + 255 + 4 bytes make 260, one more than fits, since no room is left for the NUL.
    const std::string tooLong = "/" + std::string(255, 'b') + ".png";
    ASSERT_EQ(tooLong.size(), 260u);
    // A refused path is not a command error: the call returns kErrNone and the message alone tells
    // the user.
    EXPECT_EQ(instance.dialog().ChooseMatte(tooLong), vk::kErrNone);
    EXPECT_EQ(Stored(), "/old.png");
    EXPECT_EQ(ChangeFlags(), 0x2);
    EXPECT_EQ(Count("RegisterFile"), 0u);
    EXPECT_EQ(instance.Message(), kTooLong);

    // Registered without a terminator in the 260 bytes: the stored path stays.
    instance.ClearMessage();
    instance.registrations().RegisterFile(vk::kFileRegistrationKey, "/reg.png");
    // The host now fills all 260 bytes without a NUL, so the path has no end within the buffer and
    // is refused with the same message as one that is too long.
    instance.registrations().unterminatedRegistration = true;
    EXPECT_EQ(instance.dialog().CancelDialog(), vk::kErrNone);
    EXPECT_EQ(Stored(), "/old.png");
    EXPECT_EQ(instance.Message(), kTooLong);
    instance.registrations().unterminatedRegistration = false;

    // A NUL inside the chosen path would keep only a part of it.
    instance.ClearMessage();
    // "/reg.png" is still registered and would now come back properly terminated. The refresh
    // would store it and hide whether the chosen path was refused.
    instance.registrations().ForgetRegistrations();
    // The length of 11 keeps the two bytes after the NUL in the string. Read as a C string the
    // path would end at "/m/a.png", another file than the one chosen.
    EXPECT_EQ(instance.dialog().ChooseMatte(std::string("/m/a.png\0/x", 11)), vk::kErrNone);
    EXPECT_EQ(Stored(), "/old.png");
    EXPECT_EQ(Count("RegisterFile"), 0u);
    EXPECT_EQ(instance.Message(), "The matte image path holds a NUL byte; it was not used.");
}

TEST_F(Dialog, ExceptionsOfTheHostLibrariesLeaveNothingBehind) {
    instance.params().SetMattePath("/old.png");
    ChangeFlags() = 0;
    // The host's internal error comes back to the caller as kErrInternal, while out of memory,
    // tried next, keeps its own code.
    instance.faults().FailCall("OS_FileOpenDialog::RunModal", 1, hostsim::kErrHostInternal);
    EXPECT_EQ(instance.dialog().RunDialog(), vk::kErrInternal);
    instance.faults().Reset();
    instance.faults().FailCall("OS_FileOpenDialog::RunModal", 1, vk::kErrOutOfMemory);
    EXPECT_EQ(instance.dialog().RunDialog(), vk::kErrOutOfMemory);
    instance.faults().Reset();
    EXPECT_EQ(Stored(), "/old.png");
    EXPECT_EQ(ChangeFlags(), 0);
    EXPECT_EQ(CommandLeftovers(), "");

    // Refuse each host allocation of an accepted dialog in turn, until none is left to refuse.
    int nth = 1;
    // Run number nth has its nth allocation refused. Once nth is greater than the number of
    // allocations a run makes, nothing is refused, the command succeeds and the loop ends.
    for (;; ++nth) {
        // Stops a command that never succeeds from looping for ever.
        ASSERT_LT(nth, 200);
        instance.faults().Reset();
        instance.faults().FailCall("SmallBlockAllocator::Allocate", nth, vk::kErrOutOfMemory);
        dialogctl::ResetDialogs();
        dialogctl::QueueAccept("/clips/a-rather-long-matte-path-\xC3\xBC.png");
        const int32_t result = instance.dialog().RunDialog();
                dialogctl::ResetDialogs();
        EXPECT_EQ(CommandLeftovers(), "") << "allocation " << nth;
        if (result == vk::kErrNone) break;
        EXPECT_EQ(result, vk::kErrOutOfMemory) << "allocation " << nth;
        // A refused run must leave the old path in place, so no allocation that can fail may come
        // after the path is stored.
        EXPECT_EQ(Stored(), "/old.png") << "allocation " << nth;
    }
    EXPECT_GT(nth, 5);  // filter texts, their copies, caption, file and full path all allocate
    EXPECT_EQ(Stored(), "/clips/a-rather-long-matte-path-\xC3\xBC.png");
}

// A non-ASCII path from the dialog through registration, project and decoder
// to the keyed output.
TEST_F(Dialog, NonAsciiPathReachesTheKeyedOutput) {
    namespace fs = std::filesystem;
    const std::string folder8 = "varnel-dialog-\xC3\xBC-\xE9\x81\xAE\xE7\xBD\xA9";
    const fs::path folder = fs::temp_directory_path() / testsupport::PathOf(folder8);
    fs::create_directories(folder);
    // Host and module exchange paths as UTF-8 text, so the folder is turned back from the file
    // system's form before the file name is added.
    const std::string matte = hostsim::Utf8FromPath(folder) + "/matte-\xC3\xBC.png";

    // A 4 x 2 matte whose alpha differs at every pixel.
    const uint32_t w = 4, h = 2;
    std::vector<uint8_t> rgba(w * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        rgba[i * 4 + 0] = 10;
        rgba[i * 4 + 1] = 20;
        rgba[i * 4 + 2] = 30;
        // The alphas run 20, 50, 80 up to 230 for the eight pixels. All fit a byte, and a shifted
        // or swapped pixel shows at once.
        rgba[i * 4 + 3] = uint8_t(20 + 30 * i);
    }
    hostsim::Image picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.assign(rgba.begin(), rgba.end());
    ASSERT_NO_THROW(hostsim::WriteImage(matte, picture));

    ASSERT_EQ(instance.dialog().ChooseMatte(matte), vk::kErrNone);
    EXPECT_EQ(Registered(), matte);
    const std::string project = hostsim::ProjectText(instance);
    // Emptied so that the path found after ApplyProjectText can only have come from the project
    // text.
    instance.params().SetMattePath("");
    hostsim::ApplyProjectText(instance, project);
    EXPECT_EQ(Stored(), matte);
    instance.registrations().ForgetRegistrations();  // the render keys from the project's path

    // Every layer byte is 200, the alpha included, and so differs from the matte's colours and
    // from each of its alphas.
    std::vector<uint8_t> layer(w * h * 4, 200);
    instance.worlds().MakeLayer(w, h, layer.data());
    instance.worlds().MakeOutput(w, h);
    instance.params().SetMethod(1);  // the matte's alpha
    instance.params().SetReverse(0);
    ASSERT_EQ(instance.Call(vk::kCmdRender, nullptr, &instance.worlds().Output()), vk::kErrNone)
        << instance.journal().Dump();
    const hostsim::FrameBytes out = instance.worlds().OutputPixels();
    // Eight pixels of four bytes, 32 in all; the loop below indexes by this size, so a different
    // one stops the test.
    ASSERT_EQ(out.size(), rgba.size());
    for (uint32_t i = 0; i < w * h; ++i) {
        // Alpha must be the matte's own value, not its product with the layer's 200: the first
        // pixel gives 20. Red stays the layer's 200 and does not become the matte's 10.
        EXPECT_EQ(out[i * 4 + 3], rgba[i * 4 + 3]) << "pixel " << i;
        EXPECT_EQ(out[i * 4 + 0], 200) << "pixel " << i;
    }
    // With the error code passed in, a folder that cannot be removed neither throws nor fails the
    // test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
