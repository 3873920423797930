// The registration list: the exact bytes, and the same bytes read back from
// the built module through the host's loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "hostsim/loader/module_file.h"
#include "module/resources/registration_list.h"
#include "tests/support/module_under_test.h"

namespace {

// The list as the documents give it, spelled out here rather than computed.
std::vector<uint8_t> ExpectedList() {
    // A 10-byte header comes first, then 11 properties, each with 16 bytes of vendor, key, id and
    // length ahead of its data. Numbers are stored low byte first, which is also why the codes
    // read backwards.
    std::vector<uint8_t> b;
    auto put = [&b](std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(uint8_t(x));
    };
    auto text = [&b](std::string_view s) { b.insert(b.end(), s.begin(), s.end()); };
    put({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00});  // version 1, 0, 11 properties
    // Vendor 'ZNKT', key, id 0, length: four-character codes stand reversed.
    put({0x54, 0x4B, 0x4E, 0x5A, 0x64, 0x6E, 0x69, 0x6B, 0, 0, 0, 0, 0x04, 0, 0, 0});  // kind
    put({0x54, 0x4B, 0x46, 0x65});                                                     // 'eFKT'
    // The length counts the padding: 1 count byte, 48 characters and 3 zeros make 52, a multiple
    // of 4. The category below needs none, since 1 + 51 is already 52.
    put({0x54, 0x4B, 0x4E, 0x5A, 0x65, 0x6D, 0x61, 0x6E, 0, 0, 0, 0, 0x34, 0, 0, 0});  // name, 52
    put({0x30});                                                                       // 48 characters
    text("$$$/Orrery/KVFilters/KVVarnelKey/Name=Varnel Key");
    put({0, 0, 0});
    put({0x54, 0x4B, 0x4E, 0x5A, 0x67, 0x74, 0x61, 0x63, 0, 0, 0, 0, 0x34, 0, 0, 0});  // catg, 52
    put({0x33});                                                                       // 51 characters
    text("$$$/Orrery/FiltersAndEffects/Category/Keying=Keying");
    // The entry point's name has no count byte in front: 10 characters and 2 zeros make the 12.
    put({0x54, 0x4B, 0x4E, 0x5A, 0x34, 0x36, 0x36, 0x38, 0, 0, 0, 0, 0x0C, 0, 0, 0});  // 8664, 12
    text("EffectMain");
    put({0, 0});
    put({0x54, 0x4B, 0x4E, 0x5A, 0x52, 0x56, 0x50, 0x65, 0, 0, 0, 0, 0x04, 0, 0, 0});  // ePVR
    put({0x02, 0, 0, 0});
    put({0x54, 0x4B, 0x4E, 0x5A, 0x52, 0x56, 0x53, 0x65, 0, 0, 0, 0, 0x04, 0, 0, 0});  // eSVR
    put({0x0D, 0, 0, 0});
    put({0x54, 0x4B, 0x4E, 0x5A, 0x52, 0x45, 0x56, 0x65, 0, 0, 0, 0, 0x04, 0, 0, 0});  // eVER
    // Read low byte first this is 0x00080000, the number the loaded module's version is compared
    // with below.
    put({0x00, 0x00, 0x08, 0x00});
    // The one property whose length leaves out its padding: it states 2, yet 4 bytes follow. A
    // reader that steps by the stated length alone would start the next property 2 bytes early.
    put({0x54, 0x4B, 0x4E, 0x5A, 0x46, 0x4E, 0x49, 0x65, 0, 0, 0, 0, 0x02, 0, 0, 0});  // eINF, length 2
    put({0, 0, 0, 0});                                                                 // value, then 2 uncounted
    put({0x54, 0x4B, 0x4E, 0x5A, 0x4F, 0x4C, 0x47, 0x65, 0, 0, 0, 0, 0x04, 0, 0, 0});  // eGLO
    put({0xE0, 0, 0, 0});
    // One count byte, 22 characters and one zero make 24.
    put({0x54, 0x4B, 0x4E, 0x5A, 0x41, 0x4E, 0x4D, 0x65, 0, 0, 0, 0, 0x18, 0, 0, 0});  // eMNA, 24
    put({0x16});                                                                       // 22 characters
    text("KORV Legacy Key Varnel");
    put({0});
    put({0x54, 0x4B, 0x4E, 0x5A, 0x4C, 0x46, 0x76, 0x6B, 0, 0, 0, 0, 0x04, 0, 0, 0});  // kvFL
    put({0x08, 0, 0, 0});
    return b;
}

TEST(RegistrationList, IsExactlyTheDocumentedBytes) {
    const std::vector<uint8_t> expected = ExpectedList();
    // Checks the hand-written list itself before it judges anything else: 10 for the header, 11 *
    // 16 = 176 for the property headers and 168 for the data make 354.
    ASSERT_EQ(expected.size(), 354u);
    const auto& built = vk::registration::kListBytes;
    EXPECT_EQ(std::vector<uint8_t>(built.begin(), built.end()), expected);
}

TEST(RegistrationList, BuiltModuleCarriesItAndLoadsByIt) {
    const std::string path = testsupport::BuiltModulePath();
    // First the raw bytes as they lie in the built file, then below the same list as the loader
    // has parsed it. A mismatch in one and not the other tells packaging faults from parsing
    // faults.
    EXPECT_EQ(hostsim::ReadRegistrationBytes(path), ExpectedList());

    const hostsim::LoadedModule& module = testsupport::BuiltModule();
    const hostsim::Registration& r = module.Registration();
    EXPECT_EQ(r.kind, hostsim::kKindEffect);
    EXPECT_EQ(r.nameKey, "$$$/Orrery/KVFilters/KVVarnelKey/Name=Varnel Key");
    EXPECT_EQ(r.categoryKey, "$$$/Orrery/FiltersAndEffects/Category/Keying=Keying");
    EXPECT_EQ(r.entryPoint, "EffectMain");
    // Version and flags are compared with the module's own constants, so the list and the code
    // cannot drift apart. The other fields are checked against literal values.
    EXPECT_EQ(r.version, vk::kModuleVersion);
    EXPECT_EQ(r.globalFlags, vk::kOutFlagsGlobal);
    EXPECT_EQ(r.matchName, "KORV Legacy Key Varnel");
    EXPECT_EQ(r.epvr, 2u);
    EXPECT_EQ(r.esvr, 13u);
    EXPECT_EQ(r.einf, 0u);
    EXPECT_EQ(r.kvfl, 8u);
    // The entry point was found under the name the list gives, so the exported name and the listed
    // one agree.
    EXPECT_NE(module.Entry(), nullptr);
}

#if defined(_WIN32)
// The system found the resource above; the portable reader (used by hosts on
// other platforms) must find the same bytes in the same file.
TEST(RegistrationList, PortableResourceReaderAgreesWithTheSystem) {
    const std::vector<uint8_t> file = hostsim::ReadWholeFile(testsupport::BuiltModulePath());
    const auto found = hostsim::FindPeResource(file, u"PIPL", 16000);
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(std::vector<uint8_t>(found->begin(), found->end()), ExpectedList());
}
#endif

TEST(RegistrationList, LocalizedKeysSplitAtTheFirstEquals) {
    const auto name = hostsim::SplitLocalizedKey("$$$/Orrery/KVFilters/KVVarnelKey/Name=Varnel Key");
    EXPECT_EQ(name.key, "$$$/Orrery/KVFilters/KVVarnelKey/Name");
    EXPECT_EQ(name.defaultText, "Varnel Key");
    // Only the first equals sign divides key from text, so a default text may contain more of
    // them: here "b=c" remains whole.
    const auto twice = hostsim::SplitLocalizedKey("$$$/a=b=c");
    EXPECT_EQ(twice.defaultText, "b=c");
    // Without an equals sign there is no default text, and hasDefault says so; an empty text alone
    // would not tell the two apart.
    EXPECT_FALSE(hostsim::SplitLocalizedKey("$$$/bare").hasDefault);
}

}  // namespace
