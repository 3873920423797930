// Parameter setup as the host sees it: the bytes of each definition, the call
// order, translated names, and a host that refuses a parameter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/services/parameters.h"
#include "tests/support/module_under_test.h"

namespace {

using hostsim::Instance;
using Names = std::vector<std::string>;

// Runs the built module inside the simulated host. Every test ends in the destructor's check that
// nothing is left over, including the tests that work on fresh instances of their own.
class ParamsSetup : public ::testing::Test {
protected:
    ParamsSetup() : instance(testsupport::BuiltModule().Entry()) { instance.In().appId = vk::FourCc("XXXX"); }
    ~ParamsSetup() override {
        // The held values are released by calling back into the module, so this has to come before
        // global setdown. The balance is read last, when both have given back what they had.
        instance.params().ReleaseParams();
        instance.Call(vk::kCmdGlobalSetdown);
        EXPECT_EQ(instance.balance().Leftovers(), "");
    }

    int32_t SetUpParams() {
        EXPECT_EQ(instance.Call(vk::kCmdGlobalSetup), vk::kErrNone);
        // Drops the entries of global setup, so the journal starts with the parameter setup call.
        instance.journal().Clear();
        return instance.Call(vk::kCmdParamsSetup);
    }

    // The calls into the host after EffectMain(4), up to its end.
    Names SetupCalls() {
        Names names;
        for (const auto& entry : instance.journal().Entries()) {
            // The first EffectMain entry is the setup call itself, with command 4, and is passed
            // over. The next one with another command is the host calling in again after setup,
            // for instance to copy the default path, and ends the list.
            if (entry.name == "EffectMain" && entry.args.at(0) != "4") break;
            if (entry.name != "EffectMain") names.push_back(entry.name);
        }
        return names;
    }

    Instance instance;
};

TEST_F(ParamsSetup, TheHostSeesThreeDefinitionsInOrder) {
    ASSERT_EQ(SetUpParams(), vk::kErrNone);
    // The path's name is fixed and copied without a table lookup. The popup reads two rows, name
    // and choices, before its one CopyText; only names go through CopyText. Each definition is
    // handed over before the next one's texts are fetched.
    EXPECT_EQ(SetupCalls(), (Names{"CopyText", "AddParam", "GetTableString", "GetTableString", "CopyText", "AddParam",
                                   "GetTableString", "CopyText", "AddParam"}));
    const auto rows = instance.journal().Find("GetTableString");
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].args, (Names{"ptr", std::to_string(i + 1), "0", "0"}));
    }
    for (const auto& add : instance.journal().Find("AddParam")) EXPECT_EQ(add.args.at(0), "-1");
    EXPECT_EQ(instance.Out().numParams, 4);
    EXPECT_EQ(instance.Message(), "");
}

TEST_F(ParamsSetup, EveryByteOfEachDefinition) {
    ASSERT_EQ(SetUpParams(), vk::kErrNone);
    const auto& held = instance.params().Held();
    ASSERT_EQ(held.size(), 3u);

    // The expected records: all zero but the named fields. Pointers cannot be
    // foreseen; they are taken from what the host saw and checked apart.
    vk::ParamDef path{}, method{}, reverse{};
    // Initializing with {} need not clear padding bytes, and the comparison below covers every
    // byte of the record, so the memory is zeroed explicitly.
    std::memset(&path, 0, sizeof path);
    std::memset(&method, 0, sizeof method);
    std::memset(&reverse, 0, sizeof reverse);
    path.id = 1;
    path.paramType = vk::kParamTypeArbitrary;
    path.uiFlags = 8;
    std::strcpy(path.name, "Varnel File Path");
    path.u.arb.arbId = 1;
    // Copied from the definition under test, so the byte comparison can't fail on it; the null and
    // content checks further down do that work.
    path.u.arb.defaultValue = held[0].Definition().u.arb.defaultValue;
    path.u.arb.refcon = 1;
    method.id = 2;
    method.paramType = vk::kParamTypePopup;
    std::strcpy(method.name, "Composite using");
    method.u.popup.numChoices = 2;
    method.u.popup.choiceNames = held[1].Definition().u.popup.choiceNames;
    reverse.id = 3;
    reverse.paramType = vk::kParamTypeCheckbox;
    std::strcpy(reverse.name, "Reverse");
    reverse.u.checkbox.label = held[2].Definition().u.checkbox.label;

    const vk::ParamDef* expected[] = {&path, &method, &reverse};
    for (size_t i = 0; i < 3; ++i) {
        // Byte by byte, so that stray values in padding or unused union members are found as well.
        // The offset is printed in hex to locate the field.
        const auto* want = reinterpret_cast<const uint8_t*>(expected[i]);
        for (size_t b = 0; b < sizeof(vk::ParamDef); ++b)
            EXPECT_EQ(held[i].definition[b], want[b]) << "definition " << i + 1 << ", byte 0x" << std::hex << b;
    }
    ASSERT_NE(path.u.arb.defaultValue, nullptr);
    EXPECT_EQ(static_cast<const char*>(path.u.arb.defaultValue)[0], '\0');
    EXPECT_EQ(held[1].choiceNames, "Matte Alpha|Matte Luma");
    ASSERT_NE(reverse.u.checkbox.label, nullptr) << "the label is an empty text, not none";
    EXPECT_EQ(held[2].label, "");

    // The host made the instance's own path value from the default.
    EXPECT_NE(instance.params().Value(vk::kParamMattePath).u.arb.value, nullptr);
    // Two separate blocks: if the value shared the default's memory, releasing both would free it
    // twice.
    EXPECT_NE(instance.params().Value(vk::kParamMattePath).u.arb.value, path.u.arb.defaultValue);
    EXPECT_EQ(instance.params().MattePath(), "");
    EXPECT_EQ(instance.balance().pathBlocks, 2);
}

// The name field takes 31 bytes and a terminator. With 30 letters and a 2-byte character the text
// is 32 bytes long; cutting at 31 would leave half a character, so the name ends at 30. With 28
// letters a 3-byte character ends exactly at 31 and stays, and only the x behind it is lost.
TEST_F(ParamsSetup, TranslatedNamesAreCutToTheNameFieldOnACharacterBoundary) {
    const std::string a30(30, 'a');
    struct Case {
        std::string label;  // row 1's translation
        std::string name;   // what the name field holds
    };
    const Case cases[] = {
        {"Zusammensetzen mit", "Zusammensetzen mit"},
        {a30 + "b", a30 + "b"},                       // 31 bytes fit
        {a30 + "bc", a30 + "b"},                      // 32 are cut at 31
        {a30 + "\xC3\xA9", a30},                      // a 2-byte character across the cut goes whole
        {std::string(29, 'a') + "\xE2\x82\xAC", std::string(29, 'a')},  // so does a 3-byte one
        {std::string(28, 'a') + "\xE2\x82\xAC" + "x", std::string(28, 'a') + "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        Instance fresh(testsupport::BuiltModule().Entry());
        // The same label is used for the popup and the checkbox, so each case tests the cut on
        // both names.
        fresh.strings().SetCatalogue({{"kStrMethodLabelText", c.label},
                                     {"kStrMethodPopupText", "Eins|Zwei"},
                                     {"kStrReverseLabelText", c.label}});
        ASSERT_EQ(fresh.Call(vk::kCmdGlobalSetup), vk::kErrNone);
        ASSERT_EQ(fresh.Call(vk::kCmdParamsSetup), vk::kErrNone);
        const auto& held = fresh.params().Held();
        ASSERT_EQ(held.size(), 3u);
        EXPECT_EQ(held[0].name, "Varnel File Path") << "not translated";
        EXPECT_EQ(held[1].name, c.name) << c.label;
        EXPECT_EQ(held[2].name, c.name) << c.label;
        EXPECT_EQ(held[1].choiceNames, "Eins|Zwei");
        fresh.params().ReleaseParams();
        fresh.Call(vk::kCmdGlobalSetdown);
        EXPECT_EQ(fresh.balance().Leftovers(), "");
    }
}

TEST_F(ParamsSetup, CataloguesAreReadByTheirUtf8NamesAndBadOnesAreRefused) {
    const auto pathOf = testsupport::PathOf;
    const std::string good = "katalog_\xC3\xA4.json";
    std::ofstream(pathOf(good), std::ios::binary) << R"({"kStrReverseLabelText": "Umkehren"})";
    // Loaded first, so that the refused files below have a catalogue in use that they could
    // damage.
    instance.strings().LoadCatalogue(good);

    struct Case {
        const char* text;  // null: no such file; "/": a folder of that name
        const char* fault;
    };
    const std::string bad = "catalogue_bad.json";
    // The shift binds tighter than the or, which gives 1048577: one byte more than 1 MiB.
    const std::string tooLong(size_t{1} << 20 | 1, ' ');
    for (const Case& c : {Case{nullptr, ""}, Case{"/", "is a folder, not a file"}, Case{tooLong.c_str(), "too large"},
                          Case{"{ not", "not JSON"}, Case{"[1]", "not a JSON object"},
                          Case{R"({"kStrReverseLabelText": 1})", "\"kStrReverseLabelText\" is not a text"}}) {
        // Removes a file, a folder or nothing at all, so each case starts clean whatever the
        // previous one left.
        std::filesystem::remove_all(bad);
        if (c.text != nullptr && std::string(c.text) == "/") {
            std::filesystem::create_directory(bad);
        } else if (c.text != nullptr) {
            // The stream is a temporary and closes at the end of this statement, so the text is on
            // disk before it is loaded.
            std::ofstream(bad, std::ios::binary) << c.text;
        }
        try {
            instance.strings().LoadCatalogue(bad);
            ADD_FAILURE() << "accepted: " << c.fault;
        } catch (const hostsim::ParamsError& e) {
            const std::string message = e.what();
            // rfind with position 0 matches only at the start: the message must begin with the
            // file's name.
            EXPECT_EQ(message.rfind(bad + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
        EXPECT_EQ(instance.strings().Catalogue().size(), 1u) << "the catalogue in use stays: " << c.fault;
    }
    std::filesystem::remove_all(bad);
    EXPECT_TRUE(std::filesystem::remove(pathOf(good)));

    ASSERT_EQ(SetUpParams(), vk::kErrNone);
    // Setup after all the refusals still uses the good catalogue.
    EXPECT_EQ(instance.params().Held().at(2).name, "Umkehren");
}

// The expected texts are the ones an undisturbed host yields too, so a failed lookup must be
// neither an error nor visible in the definitions.
TEST_F(ParamsSetup, NoTextFromTheHostGivesTheDefaults) {
    instance.faults().FailCall("GetTableString", 0, 1);
    ASSERT_EQ(SetUpParams(), vk::kErrNone);
    const auto& held = instance.params().Held();
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[1].name, "Composite using");
    EXPECT_EQ(held[1].choiceNames, "Matte Alpha|Matte Luma");
    EXPECT_EQ(held[2].name, "Reverse");
}

TEST_F(ParamsSetup, ARefusedParameterEndsSetupWithTheHostsCode) {
    struct Case {
        int nth;
        size_t added;
    };
    // The refused parameter isn't held, so the host has one fewer than the number of the refused
    // call.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
        Instance fresh(testsupport::BuiltModule().Entry());
        ASSERT_EQ(fresh.Call(vk::kCmdGlobalSetup), vk::kErrNone);
        fresh.faults().FailCall("AddParam", c.nth, 9);
        // Preset after global setup, so that a count written by the failing call would show.
        fresh.Out().numParams = -7;
        EXPECT_EQ(fresh.Call(vk::kCmdParamsSetup), 9) << c.nth;
        EXPECT_EQ(fresh.journal().Count("AddParam"), size_t(c.nth));
        EXPECT_EQ(fresh.params().Held().size(), c.added);
        EXPECT_EQ(fresh.Out().numParams, -7);
        EXPECT_EQ(fresh.Message(), "");
        EXPECT_EQ(fresh.journal().Entries().back().name, "AddParam") << "nothing after the refusal";
        // The host keeps the default it was handed, also with a refused
        // path parameter, and gives it back through the module.
        EXPECT_EQ(fresh.balance().pathBlocks, 1) << c.nth;
        // One block and not the two of a full setup: the host hasn't made its own value from the
        // default yet, so there is only the default to release.
        fresh.params().ReleaseParams();
        EXPECT_EQ(fresh.journal().Entries().back().args.at(0), "22");
        fresh.Call(vk::kCmdGlobalSetdown);
        EXPECT_EQ(fresh.balance().Leftovers(), "") << c.nth;
    }
}

TEST_F(ParamsSetup, TheHostsValuesGoBackThroughTheModule) {
    ASSERT_EQ(SetUpParams(), vk::kErrNone);
    instance.params().SetMattePath("mattes/a.png");
    EXPECT_EQ(instance.params().MattePath(), "mattes/a.png");
    // 260 characters need 261 bytes with the terminator and a block has 260, so 259 is the longest
    // path. The refusal must leave the earlier value in place.
    EXPECT_THROW(instance.params().SetMattePath(std::string(260, 'x')), hostsim::ParamsError);
    EXPECT_EQ(instance.params().MattePath(), "mattes/a.png");
    // Leaves only the calls of the release in the journal to be counted.
    instance.journal().Clear();
    instance.params().ReleaseParams();
    EXPECT_EQ(instance.journal().Count("EffectMain"), 2u) << "the value and the default";
    EXPECT_EQ(instance.balance().pathBlocks, 0);
    // With the value gone the path reads as empty. The fixture's destructor releases once more,
    // which must do nothing by then.
    EXPECT_EQ(instance.params().MattePath(), "");
}

}  // namespace
