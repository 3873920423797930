// Projects: the path parameter's flat bytes saved and read back through the
// module, bad project files refused with the values untouched, and the same
// through varnel-host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/services/parameters.h"
#include "hostsim/projects/project.h"
#include "nlohmann/json.hpp"
#include "tests/support/module_under_test.h"

namespace {

using hostsim::Instance;

// An instance through global and parameter setup; given back on the way out.
struct SetUpInstance {
    // The session finishes its setup inside BuiltSession, so the constructor has only to bind the
    // instance to it. A test can set parameters straight away.
    SetUpInstance() : session(testsupport::BuiltSession()), instance(session->instance()) {}
    // TearDown may throw, and an exception leaving a destructor would end the whole test program.
    // EXPECT_NO_THROW turns it into an ordinary failure of the test that owns the instance.
    ~SetUpInstance() { EXPECT_NO_THROW(session->TearDown()); }
    // Asks the module to flatten the present path value into a zeroed block and returns the block
    // by value, so it can outlive the instance. The check inside is an EXPECT because ASSERT
    // cannot be used in a function that returns something.
    std::array<char, vk::kPathBlockSize> Flat() {
        std::array<char, vk::kPathBlockSize> flat{};
        EXPECT_EQ(instance.arb().ArbFlatten(instance.params().Value(vk::kParamMattePath).u.arb.value,
                                               uint32_t(flat.size()), flat.data()),
                  vk::kErrNone);
        return flat;
    }
    // Has to stay declared ahead of instance: members are initialised in declaration order, and
    // the reference is bound through this pointer.
    std::unique_ptr<hostsim::Session> session;
    Instance& instance;
};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// caller can load the file at once. Binary mode keeps newlines as given.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Project, SavedAndLoadedThePathBytesComeBackExactly) {
    // A non-ASCII file name: project files are named in UTF-8 on every platform.
    const std::string file = "project_r\xC3\xBC" "ck.json";
    std::array<char, vk::kPathBlockSize> saved{};
    {
        // The inner scope tears this instance down before b is built, so b is compared with bytes
        // kept from an instance that is gone.
        SetUpInstance a;
        // The 'n' is no hex digit, so the \xBC escape ends by itself here. The file name above
        // needs its literal split, because the 'c' after it would be read into the escape.
        a.instance.params().SetMattePath("C:\\mattes\\gr\xC3\xBCn.png");
        // Method and reverse both default to 0, so 2 and 1 can only show up in b if the load
        // really applied them.
        a.instance.params().SetMethod(2);
        a.instance.params().SetReverse(1);
        hostsim::SaveProject(a.instance, file);
        saved = a.Flat();
    }
    SetUpInstance b;
    hostsim::LoadProject(b.instance, file);
    // Compares the whole block, including whatever follows the terminator, which the string
    // comparison below cannot see.
    EXPECT_EQ(b.Flat(), saved);
    EXPECT_EQ(b.instance.params().MattePath(), "C:\\mattes\\gr\xC3\xBCn.png");
    EXPECT_EQ(b.instance.params().Method(), 2);
    EXPECT_EQ(b.instance.params().Reverse(), 1);
    EXPECT_EQ(b.instance.balance().pathBlocks, 2) << "the old value went back to the module";
    // remove returns true only when it deleted something, so this also proves the save used
    // exactly this name. PathOf is needed because a narrow string is not taken as UTF-8 on every
    // platform.
    EXPECT_TRUE(std::filesystem::remove(testsupport::PathOf(file)));
}

TEST(Project, FlatBytesWithoutATerminatorGiveAPathThatEndsInTheBlock) {
    SetUpInstance a;
    const std::string text = hostsim::ProjectText(a.instance);
    auto json = nlohmann::json::parse(text);
    // The block is filled to its last byte, leaving no zero anywhere. flatSize needs no edit,
    // since the replacement decodes to the same number of bytes.
    json["mattePath"]["base64"] = hostsim::EncodeBase64(std::string(vk::kPathBlockSize, 'q'));
    hostsim::ApplyProjectText(a.instance, json.dump());
    // The last byte gives way to the terminator: 260 bytes go in and 259 characters come back.
    EXPECT_EQ(a.instance.params().MattePath(), std::string(vk::kPathBlockSize - 1, 'q'));
}

TEST(Project, BadProjectsAreRefusedAndChangeNothing) {
    SetUpInstance keep;
    keep.instance.params().SetMattePath("keep.png");
    keep.instance.params().SetMethod(1);
    keep.instance.params().SetReverse(1);
    const auto good = nlohmann::json::parse(hostsim::ProjectText(keep.instance));
    // Copies the good project anew on each call, so every edited case differs from a loadable file
    // only by its own change.
    auto edited = [&](auto change) {
        nlohmann::json json = good;
        change(json);
        return json.dump();
    };
    struct Case {
        std::string text;
        std::string fault;
    };
    // The first two texts fail before any field is looked at. "AAA*" has a character outside the
    // alphabet, "AAAAA" is not a multiple of four long, and method 3 is one past the highest
    // method the tests load.
    const Case cases[] = {
        {"{ not json", "not a JSON file"},
        {"[1, 2]", "not a project"},
        {edited([](auto& j) { j.erase("effect"); }), "missing field \"effect\""},
        {edited([](auto& j) { j.erase("method"); }), "missing field \"method\""},
        {edited([](auto& j) { j["mattePath"].erase("base64"); }), "missing field \"mattePath.base64\""},
        {edited([](auto& j) { j["effect"] = "Some Other Key"; }), "another effect, \"Some Other Key\""},
        {edited([](auto& j) { j["mattePath"]["base64"] = "AAA*"; }), "bad base64"},
        {edited([](auto& j) { j["mattePath"]["base64"] = "AAAAA"; }), "bad base64"},
        {edited([](auto& j) {
             // Both values change together, so the stated size agrees with the data and only the
             // effect's own size can object. The next case does the reverse: the data keeps its
             // 260 bytes and the statement alone is wrong.
             j["mattePath"]["base64"] = hostsim::EncodeBase64(std::string(259, 'x'));
             j["mattePath"]["flatSize"] = 259;
         }),
         "259 bytes, the effect's is 260"},
        {edited([](auto& j) { j["mattePath"]["flatSize"] = 261; }), "says 261 bytes"},
        {edited([](auto& j) { j["method"] = 3; }), "method 3"},
        {edited([](auto& j) { j["reverse"] = "yes"; }), "\"reverse\" is not a whole number"},
    };
    // Taken after the setup: a refused load may neither keep a new path block nor give back the
    // one in use.
    const int64_t blocks = keep.instance.balance().pathBlocks;
    for (const Case& c : cases) {
        const std::string file = "project_bad.json";
        WriteFile(file, c.text);
        // A load that returns normally runs into ADD_FAILURE. Only ProjectError is caught, so an
        // exception of another type still fails the test.
        try {
            hostsim::LoadProject(keep.instance, file);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const hostsim::ProjectError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match only at the start, which makes this a prefix test:
            // the message must open with the file's name.
            EXPECT_EQ(message.rfind(file + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_EQ(keep.instance.params().MattePath(), "keep.png");
        EXPECT_EQ(keep.instance.params().Method(), 1);
        EXPECT_EQ(keep.instance.params().Reverse(), 1);
        EXPECT_EQ(keep.instance.balance().pathBlocks, blocks) << c.fault;
        std::remove(file.c_str());
    }
}

TEST(Project, Base64KeepsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    // Lengths 1, 2 and 3 end in two, one and no padding characters; 256 is 85 groups of three and
    // one byte over, so it pads again with the full byte range in front.
    for (size_t n : {0u, 1u, 2u, 3u, 256u}) {
        std::string decoded;
        ASSERT_TRUE(hostsim::DecodeBase64(hostsim::EncodeBase64(all.substr(0, n)), decoded));
        EXPECT_EQ(decoded, all.substr(0, n));
    }
    std::string ignored;
    // In order: a lone character, data after padding, too few bits for a byte, padding before the
    // end, a line break, and "AR==", whose last four data bits are not zero. Accepting that one
    // would give "AQ==" and "AR==" the same byte.
    for (const char* bad : {"A", "AB=C", "A===", "AB==CD==", "AB\nC", "AR=="}) EXPECT_FALSE(hostsim::DecodeBase64(bad, ignored)) << bad;
}

TEST(Project, VarnelHostSavesAndLoadsAProject) {
    const std::string file = "project_cli.json", out = "project_cli.txt";
    ASSERT_EQ(testsupport::RunVarnelHost("params --matte mattes/star.png --method 2 --reverse 1 --save-project " + file, out), 0)
        << testsupport::ReadFile(out);
    EXPECT_NE(testsupport::ReadFile(out).find("balance: everything given back"), std::string::npos) << testsupport::ReadFile(out);

    // No matte, method or reverse is passed this time, so the values printed below must come from
    // the project.
    ASSERT_EQ(testsupport::RunVarnelHost("params --lang de --project " + file, out), 0) << testsupport::ReadFile(out);
    const std::string printed = testsupport::ReadFile(out);
    EXPECT_NE(printed.find("value:   \"mattes/star.png\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"Zusammensetzen mit\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("default: 0   value: 2"), std::string::npos) << printed;
    EXPECT_NE(printed.find("default: 0   value: 1"), std::string::npos) << printed;

    // Valid JSON and an object, but without a single field, so it gets past the parser and is
    // refused for its content.
    WriteFile(file, "{}");
    EXPECT_NE(testsupport::RunVarnelHost("params --project " + file, out), 0);
    const std::string error = testsupport::ReadFile(out);
    EXPECT_NE(error.find(file + ": "), std::string::npos) << error;
    // Exactly one newline means the whole report is a single line.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;

    // A method no project could hold again is refused before anything is saved.
    std::remove(file.c_str());
    EXPECT_NE(testsupport::RunVarnelHost("params --method 3 --save-project " + file, out), 0);
    const std::string refused = testsupport::ReadFile(out);
    EXPECT_NE(refused.find("--method 3"), std::string::npos) << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    // Tells something only because the "{}" file was removed before the run.
    EXPECT_FALSE(std::filesystem::exists(file));
    std::remove(file.c_str());
    std::remove(out.c_str());
}

}  // namespace
