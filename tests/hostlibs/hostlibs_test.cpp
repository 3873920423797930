// The host libraries as the module and the host meet them: text conversions,
// the allocator's byte counts, the dialog's layout and script, the localizer,
// and exceptions leaving a library.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlibs/brio/string_utils.h"
#include "hostlibs/control/allocator_control.h"
#include "hostlibs/control/dialog_control.h"
#include "hostlibs/control/localizer_control.h"
#include "hostlibs/control/workspace_control.h"
#include "hostlibs/tarnbase/localizer.h"
#include "hostlibs/tarndesk/top_level_window.h"
#include "hostlibs/tarnview/os_file_open_dialog.h"

namespace {

using tarnbase::control::Allocator;

// The length comes from the list and not from a terminator, so a zero unit in the middle is kept.
HostUtf16String U16(std::initializer_list<unsigned short> units) { return HostUtf16String(units); }

// Puts the libraries' shared state back to a known start before each test, then demands that the
// allocator's counts end where they began. Whatever a test allocates must therefore be released
// before its body ends.
class HostLibs : public ::testing::Test {
protected:
    void SetUp() override {
        tarnview::control::ResetDialogs();
        tarnbase::control::ClearTranslations();
        tarnbase::control::SetAllocationHook(nullptr);
        tarnview::control::SetRunModalHook(nullptr);
        tarndesk::control::SetMainWindowPresent(true);
        // Read last, so that blocks released by the resets above are not counted against the test.
        before_ = Allocator();
    }
    void TearDown() override {
        // The hooks go first, so that one left by a test that ended early cannot act on later
        // code.
        tarnbase::control::SetAllocationHook(nullptr);
        tarnview::control::SetRunModalHook(nullptr);
        const auto after = Allocator();
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks);
        EXPECT_EQ(after.liveBytes, before_.liveBytes);
        EXPECT_EQ(after.misuse, before_.misuse);
    }
    // The counts at the start of the test. A test that causes misuse on purpose raises this copy
    // by the same amount, or TearDown would fail it.
    tarnbase::control::AllocatorCounts before_;
};

TEST_F(HostLibs, Utf8ToUtf16ReplacesEachInvalidSequence) {
    struct Case {
        const char* name;
        std::string utf8;
        HostUtf16String utf16;
    };
    // The number of U+FFFD depends on how far a sequence was valid. E9 81 is a proper beginning
    // and gives one; C0 can begin nothing, and 80 may not follow E0, so there each byte gives its
    // own. U+1F3AC less 0x10000 is 0xF3AC, whose upper bits 0x3C and lower ten bits 0x3AC make
    // D83C DFAC. The literals are split before b because b is a hex digit and would join the
    // escape.
    const Case cases[] = {
        {"ascii", "a/b.png", U16({'a', '/', 'b', '.', 'p', 'n', 'g'})},
        {"latin", "\xC3\xBC", U16({0x00FC})},
        {"cjk", "\xE9\x81\xAE\xE7\xBD\xA9", U16({0x906E, 0x7F69})},
        {"astral", "\xF0\x9F\x8E\xAC", U16({0xD83C, 0xDFAC})},
        {"stray continuation", "a\x80" "b", U16({'a', 0xFFFD, 'b'})},
        {"truncated at end", "a\xE9\x81", U16({'a', 0xFFFD})},
        {"broken by ascii", "\xE9\x81" "b", U16({0xFFFD, 'b'})},
        {"overlong", "\xC0\xAF", U16({0xFFFD, 0xFFFD})},
        {"overlong three", "\xE0\x80\xAF", U16({0xFFFD, 0xFFFD, 0xFFFD})},
        {"surrogate", "\xED\xA0\x80", U16({0xFFFD, 0xFFFD, 0xFFFD})},
        {"above max", "\xF4\x90\x80\x80", U16({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
        {"invalid lead", "\xFF", U16({0xFFFD})},
        {"inner nul kept", std::string("a\0b", 3), U16({'a', 0, 'b'})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Brio::StringUtils::CodePageMultiByteToUnicode16(c.utf8), c.utf16) << c.name;
    }
}

TEST_F(HostLibs, Utf16ToUtf8RoundTripsAndReplacesLoneSurrogates) {
    for (const std::string text : {"matte-\xC3\xBC.png", "/tmp/\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x88/m.png",
                                   "\xF0\x9F\x8E\xAC clip", ""}) {
        EXPECT_EQ(Brio::MakeStdString(Brio::StringUtils::CodePageMultiByteToUnicode16(text)), text);
    }
    // A lone surrogate has no UTF-8 form, so it cannot make the round trip: it comes back as EF BF
    // BD, the encoding of U+FFFD, with its neighbours intact.
    EXPECT_EQ(Brio::MakeStdString(U16({'a', 0xD800, 'b'})), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Brio::MakeStdString(U16({0xDC00})), "\xEF\xBF\xBD");
}

TEST_F(HostLibs, StringsTakeTwoBytesPerUnitOfCapacityPlusTheTerminator) {
    {
        // A hundred units are too many to be held inside the string object, so exactly one block
        // is expected.
        HostUtf16String text(100, u'x');
        const auto during = Allocator();
        EXPECT_EQ(during.liveBlocks - before_.liveBlocks, 1);
        // Counted from the capacity, which may exceed the length; a capacity of exactly 100 would
        // take 202 bytes.
        EXPECT_EQ(during.liveBytes - before_.liveBytes, int64_t(2 * text.capacity() + 2));
        // Growing moves the text to a larger block. The live bytes must then match the new block
        // alone, which shows that the old one was given back with its right size.
        text.append(200, u'y');
        EXPECT_EQ(Allocator().liveBytes - before_.liveBytes, int64_t(2 * text.capacity() + 2));
    }
    EXPECT_EQ(Allocator().liveBlocks, before_.liveBlocks);
}

TEST_F(HostLibs, DisposeWithAnotherByteCountOrTwiceIsMisuse) {
    using tarnbase::utility::SmallBlockAllocator;
    void* block = SmallBlockAllocator::Allocate(32);
    // The wrong count is recorded as misuse, yet the block is released in full: TearDown still
    // finds the live blocks and bytes balanced.
    SmallBlockAllocator::Dispose(block, 16);
    EXPECT_EQ(Allocator().misuse - before_.misuse, 1);
    SmallBlockAllocator::Dispose(block, 32);  // already given back: counted, not freed again
    EXPECT_EQ(Allocator().misuse - before_.misuse, 2);
    // Both misuses were intended, so the baseline moves up with them.
    before_.misuse += 2;
}

TEST_F(HostLibs, ExceptionsThrownInsideALibraryAreCaughtOutside) {
    // The host's hooks decide: refuse every allocation, fail the modal runs.
    tarnbase::control::SetAllocationHook([](std::size_t) { return true; });
    // Fifty units do not fit inside the string object, so the constructor has to allocate and
    // meets the refusal.
    EXPECT_THROW(HostUtf16String(50, u'x'), std::bad_alloc);
    // Lifted before the dialog is made, since its construction may allocate.
    tarnbase::control::SetAllocationHook(nullptr);

    const std::vector<tarnview::dialogs::FileDialogFilterInfo> filters;
    tarnview::dialogs::OS_FileOpenDialog dialog(nullptr, filters, 0, tarnbase::utility::Flags<unsigned long>(4));
    tarnview::control::SetRunModalHook([] { return tarnview::control::RunFault::Failure; });
    // Catching by exact type works only if the library and this program agree on the exception's
    // type information. The same dialog is run again below, so a failed run must leave it usable.
    EXPECT_THROW(dialog.RunModal(), std::runtime_error);
    tarnview::control::SetRunModalHook([] { return tarnview::control::RunFault::OutOfMemory; });
    EXPECT_THROW(dialog.RunModal(), std::bad_alloc);
    tarnview::control::SetRunModalHook(nullptr);
}

TEST_F(HostLibs, DialogBasesSitAtItsAddressAndItsResultComesFirst) {
    const std::vector<tarnview::dialogs::FileDialogFilterInfo> filters;
    tarnview::dialogs::OS_FileOpenDialog dialog(nullptr, filters, 0, tarnbase::utility::Flags<unsigned long>(4));
    // A cast to a base moves the pointer when that base lies further inside the object. Equal
    // addresses therefore show that both bases are at offset zero.
    const auto* self = reinterpret_cast<const char*>(&dialog);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<tarnview::dialogs::OS_FileDialog*>(&dialog)), self);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<tarnview::dialogs::OS_NavigationDialog*>(&dialog)), self);
    // Only the table pointer of its virtual operations precedes the result.
    EXPECT_EQ(reinterpret_cast<const char*>(&dialog.result) - self, ptrdiff_t(sizeof(void*)));
    // With 8-byte pointers the result takes bytes 8 to 11 of the dialog. Changing its size or
    // place changes the layout that callers are built against.
    static_assert(sizeof(dialog.result) == 4);
    EXPECT_EQ(sizeof(tarnbase::utility::Flags<unsigned long>), sizeof(unsigned long));
}

TEST_F(HostLibs, DialogRunsTheScriptAndRecordsWhatItWasGiven) {
    tarnview::dialogs::FileDialogFilterInfo filter;
    filter.description = Brio::StringUtils::CodePageMultiByteToUnicode16("Images");
    filter.patterns = Brio::StringUtils::CodePageMultiByteToUnicode16("*.png;*.jpg");
    const std::vector<tarnview::dialogs::FileDialogFilterInfo> filters{filter};
    tarndesk::workspace::TopLevelWindow* window = tarndesk::workspace::WorkspaceUtils::FindMainTopLevelWindow();
    ASSERT_NE(window, nullptr);
    // The conversion adds the offset of the node within the window, so the parent handed to the
    // dialog must be this pointer and not the window's own address reinterpreted.
    tarnview::ui::UI_Node* parent = window;
    // The node is not at the window's address: a cast that skips the conversion shows.
    EXPECT_NE(static_cast<void*>(parent), static_cast<void*>(window));
    EXPECT_EQ(tarndesk::control::MainWindowNode(), parent);

    // Answers are used up in order, one for each RunModal: an accepted path gives result 1, a
    // cancel 0, and the third passes its 2 through unchanged.
    tarnview::control::QueueAccept("/m/matte-\xC3\xBC.png");
    tarnview::control::QueueCancel();
    tarnview::control::QueueAnswer({tarnview::control::AnswerKind::Result, {}, 2});
    {
        tarnview::dialogs::OS_FileOpenDialog dialog(parent, filters, 0, tarnbase::utility::Flags<unsigned long>(4));
        dialog.SetWindowTitle(Brio::StringUtils::CodePageMultiByteToUnicode16("Pick one"));
        dialog.RunModal();
        EXPECT_EQ(dialog.result, 1);
        EXPECT_EQ(Brio::MakeStdString(dialog.GetFile().FullPath()), "/m/matte-\xC3\xBC.png");
        const auto record = tarnview::control::LastDialog();
        EXPECT_EQ(record.parent, parent);
        ASSERT_EQ(record.filters.size(), 1u);
        EXPECT_EQ(record.filters[0][0], "Images");
        EXPECT_EQ(record.filters[0][1], "*.png;*.jpg");
        // Only the description and the patterns were filled in above, so the third text is empty.
        EXPECT_EQ(record.filters[0][2], "");
        EXPECT_EQ(record.flags, 4u);
        EXPECT_EQ(record.title, "Pick one");

        dialog.RunModal();
        EXPECT_EQ(dialog.result, 0);
        // A cancelled run also clears the file accepted by the run before, so an old path cannot
        // be taken for a new choice.
        EXPECT_TRUE(dialog.GetFile().IsEmpty());
        dialog.RunModal();
        EXPECT_EQ(dialog.result, 2);
        dialog.RunModal();  // nothing scripted: cancelled
        EXPECT_EQ(dialog.result, 0);
        // Four runs of one dialog still count as one live object; leaving the block destroys it
        // and brings the count to zero.
        EXPECT_EQ(tarnview::control::Dialogs().live, 1);
    }
    EXPECT_EQ(tarnview::control::Dialogs().modalRuns, 4);
    EXPECT_EQ(tarnview::control::Dialogs().live, 0);

    // The window stays absent until the next SetUp puts it back. Without it both lookups give
    // null, so callers have to expect a null parent.
    tarndesk::control::SetMainWindowPresent(false);
    EXPECT_EQ(tarndesk::workspace::WorkspaceUtils::FindMainTopLevelWindow(), nullptr);
    EXPECT_EQ(tarndesk::control::MainWindowNode(), nullptr);
}

TEST_F(HostLibs, LocalizerServesTranslationsByPathThenIdElseTheDefault) {
    // The part before the equals sign is the path, its last component the id, and the part after
    // it the default text.
    const char* key = "$$$/Orrery/KVFilters/KVVarnelKey/kStrDialogCaption=Select a Matte Image";
    auto localize = [](const char* k, const char* fallback = nullptr) {
        return Brio::MakeStdString(tarnbase::config::Localizer::Get()->Localize(k, fallback, 0));
    };
    EXPECT_EQ(localize(key), "Select a Matte Image");
    tarnbase::control::SetTranslations({{"kStrDialogCaption", "Mattebild w\xC3\xA4hlen"}});
    EXPECT_EQ(localize(key), "Mattebild w\xC3\xA4hlen");
    // This table replaces the one before and matches the key both ways, which shows that the full
    // path wins over the id.
    tarnbase::control::SetTranslations({{"kStrDialogCaption", "by id"},
                                        {"$$$/Orrery/KVFilters/KVVarnelKey/kStrDialogCaption", "by path"}});
    EXPECT_EQ(localize(key), "by path");
    // With neither a translation nor a default in the key, the fallback is returned, or the key
    // itself when there is no fallback.
    EXPECT_EQ(localize("$$$/Other/kStrNone"), "$$$/Other/kStrNone");
    EXPECT_EQ(localize("$$$/Other/kStrNone", "fallback"), "fallback");
    // Without the $$$ prefix the text is not a key, so it is returned whole and not cut at the
    // equals sign.
    EXPECT_EQ(localize("plain=text"), "plain=text");
    EXPECT_EQ(localize(nullptr), "");
    // Get hands out the same object each time, so its address can be compared.
    EXPECT_EQ(tarnbase::config::Localizer::Get(), tarnbase::config::Localizer::Get());
}

}  // namespace
