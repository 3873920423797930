// The loader facing files from outside: every broken module is refused with
// one line naming the file and the fault, and nothing is read past the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hostsim/loader/module_loader.h"
#include "module/resources/registration_list.h"
#include "tests/support/module_under_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hostsim::LoadFault;

// Each call returns a new copy of the list, so a case can damage its bytes without touching what
// the next case starts from.
Bytes GoodList() { return Bytes(vk::registration::kListBytes.begin(), vk::registration::kListBytes.end()); }

// Stores the value least significant byte first, whatever the host's own byte order: 0x12345678
// becomes 78 56 34 12. There is no bounds check, so at + 4 must not exceed the size of the buffer.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// The low half goes first, which keeps all eight bytes in little-endian order.
void Put64(Bytes& b, size_t at, uint64_t v) {
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

// Where each property of the good list begins (its 16-byte head).
size_t At(std::string_view key) {
    // Offsets are fixed numbers and must be updated whenever the list's layout changes. Within a
    // head the vendor is at +0, the key at +4 and the data length at +12; the data follows at +16.
    // So "name" at 30 has its data at 46, and that data runs 52 bytes to the next head at 98.
    const std::pair<std::string_view, size_t> offsets[] = {
        {"kind", 10},  {"name", 30},  {"catg", 98},  {"8664", 166}, {"ePVR", 194}, {"eSVR", 214},
        {"eVER", 234}, {"eINF", 254}, {"eGLO", 274}, {"eMNA", 294}, {"kvFL", 334},
    };
    for (const auto& [k, at] : offsets)
        if (k == key) return at;
    // A mistyped key stops the test here. Returning some default offset would make a case damage
    // the wrong bytes and perhaps still fail in the expected way.
    throw std::logic_error("unknown key");
}
// The parameter is a reference to an array of exactly five chars, so only a four-letter literal
// with its terminator compiles.
uint32_t Code(const char (&c)[5]) { return vk::FourCc(c); }

// A minimal 64-bit ELF file with the given sections (and its section-name table).
struct Section {
    std::string name;
    Bytes data;
    uint32_t type = 1;  // PROGBITS
};
// Lays the file out as the 64-byte ELF header, the section data back to back, the name table,
// padding to a multiple of 8, then the section header table. The fields that point at the table
// are filled in last, once its position is known. No program headers are written, so the result
// can be parsed for its sections but not loaded as code.
Bytes MakeElf(const std::vector<Section>& sections) {
    Bytes file(64, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    file[0x10] = 3;   // shared object
    file[0x12] = 62;  // x86-64
    file[0x14] = 1;
    std::vector<std::pair<uint64_t, uint64_t>> placed;
    // The name table starts with a zero byte, so that name offset 0, which the null section header
    // uses, reads as an empty name.
    Bytes names(1, 0);
    std::vector<uint32_t> nameAt;
    for (const Section& s : sections) {
        // The offset is the file's size before the data is appended, so this must come before the
        // insert. The same goes for the name offset taken below.
        placed.emplace_back(file.size(), s.data.size());
        file.insert(file.end(), s.data.begin(), s.data.end());
        nameAt.push_back(uint32_t(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    const uint32_t namesName = uint32_t(names.size());
    const std::string self = ".shstrtab";
    names.insert(names.end(), self.begin(), self.end());
    names.push_back(0);
    const uint64_t namesAt = file.size();
    file.insert(file.end(), names.begin(), names.end());
    while (file.size() % 8 != 0) file.push_back(0);
    const uint64_t table = file.size();
    // Two headers more than the caller's sections: the null header that ELF requires at index 0
    // and the name table at the end. Two sections give four headers, with the caller's at 1 and 2
    // and the name table at 3.
    const size_t count = sections.size() + 2;
    // New bytes are zero, which leaves header 0 as the null entry and all fields that are not set
    // below at zero. The lambda writes into this space, so the resize has to come first.
    file.resize(file.size() + 64 * count, 0);
    auto header = [&](size_t i, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t h = size_t(table) + 64 * i;
        Put32(file, h, name);
        Put32(file, h + 4, type);
        Put64(file, h + 0x18, offset);
        Put64(file, h + 0x20, size);
    };
    for (size_t i = 0; i < sections.size(); ++i)
        header(i + 1, nameAt[i], sections[i].type, placed[i].first, placed[i].second);
    // Type 3 marks a string table. The header must be the last one, because the index stored at
    // 0x3E points there.
    header(count - 1, namesName, 3, namesAt, names.size());
    Put64(file, 0x28, table);
    file[0x34] = 64;  // header size
    file[0x3A] = 64;  // section header size
    // Only the low byte of the 16-bit count is written, so this builder handles at most 253
    // sections.
    file[0x3C] = uint8_t(count);
    file[0x3E] = uint8_t(count - 1);
    return file;
}
// The list is deliberately the second section: the case that damages its size finds the header by
// index 2.
Bytes ElfWithList(const Bytes& list) { return MakeElf({{".text", Bytes(16, 0xC3)}, {".pipl", list}}); }

std::string Temp(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / "varnel-loader-test";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The stream is closed when the function returns, so the whole file is on disk before a caller
// loads it.
void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error. Callers notice through their
// own checks, such as the fixture's size or the search for the list.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built module with some of its bytes replaced, written beside it (where
// the libraries it needs are found).
Bytes PatchedModule(const std::function<void(Bytes& file, size_t list)>& patch) {
    Bytes file = ReadFile(testsupport::BuiltModulePath());
    const Bytes list = GoodList();
    // The list is located by its content, since its offset in the built module depends on the
    // platform and the link. The patch gets that offset and adds At() to reach a property.
    const auto found = std::search(file.begin(), file.end(), list.begin(), list.end());
    if (found == file.end()) throw std::logic_error("the built module does not hold the list");
    patch(file, size_t(found - file.begin()));
    return file;
}
// Overwrites in place and adds no terminator, so the file keeps its size and later offsets still
// hold. The ten letters of "EffectMaiX" replace "EffectMain" and leave the zero bytes after it
// alone.
void ReplaceText(Bytes& file, size_t at, std::string_view text) { std::copy(text.begin(), text.end(), file.begin() + long(at)); }

// Renames where the module keeps its list: the ELF section, or the resource type.
void HideList(Bytes& file, size_t) {
#if defined(_WIN32)
    // Resource type names are stored as UTF-16, so each letter is followed by a zero byte.
    const Bytes type = {'P', 0, 'I', 0, 'P', 0, 'L', 0};
    const Bytes other = {'P', 0, 'I', 0, 'P', 0, 'X', 0};
#else
    // The closing zero is part of the pattern, so a longer name that merely begins with these
    // letters does not match.
    const Bytes type = {'.', 'p', 'i', 'p', 'l', 0};
    const Bytes other = {'.', 'p', 'i', 'p', 'X', 0};
#endif
    auto it = std::search(file.begin(), file.end(), type.begin(), type.end());
    if (it == file.end()) throw std::logic_error("no list name in the module");
    std::copy(other.begin(), other.end(), it);
}

struct FileCase {
    const char* what;
    std::function<Bytes()> content;  // null: the file does not exist
    LoadFault fault;
    bool besideModule = false;       // written in the module's folder
};

// Each case builds a file, loads it and expects a LoadError with the given fault. The cases go
// from files that are no module at all, through damaged section tables and damaged lists, to the
// real module with a few bytes changed.
TEST(Loader, RefusesBrokenModuleFiles) {
    const Bytes list = GoodList();
    const std::vector<FileCase> cases = {
        {"missing", nullptr, LoadFault::NoSuchFile},
        {"empty", [] { return Bytes{}; }, LoadFault::NotAModule},
        {"random bytes",
         [] {
             // The fixed seed gives the same bytes on every run, so a failure can be repeated.
             std::mt19937 random(7);
             Bytes b(4096);
             for (auto& x : b) x = uint8_t(random());
             return b;
         },
         LoadFault::NotAModule},
        {"ELF header cut short", [] { return Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0}; }, LoadFault::NotAModule},
        {"32-bit ELF",
         [&] {
             Bytes b = ElfWithList(list);
             // Byte 4 of the ELF identification is the class: 2 means 64-bit, 1 means 32-bit.
             b[4] = 1;
             return b;
         },
         LoadFault::NotAModule},
        {"ELF without the section", [] { return MakeElf({{".text", Bytes(16, 0xC3)}}); }, LoadFault::NoList},
        {"section headers past the end",
         [&] {
             Bytes b = ElfWithList(list);
             // The table now starts 32 bytes before the end of the file, where not even one
             // 64-byte header fits.
             Put64(b, 0x28, b.size() - 32);
             return b;
         },
         LoadFault::Malformed},
        {"section count past the end",
         [&] {
             Bytes b = ElfWithList(list);
             // 255 headers of 64 bytes would take 16320 bytes, while the file holds only four
             // headers.
             b[0x3C] = 0xFF;
             return b;
         },
         LoadFault::Malformed},
        {"section name table index out of range",
         [&] {
             Bytes b = ElfWithList(list);
             // The file has four headers, so index 40 points to none of them.
             b[0x3E] = 40;
             return b;
         },
         LoadFault::Malformed},
        {"list section past the end",
         [&] {
             Bytes b = ElfWithList(list);
             // The two low bytes of the table's offset are enough, as this small file is far
             // shorter than 64 KiB.
             const size_t table = size_t(b[0x28]) | size_t(b[0x29]) << 8;
             Put64(b, table + 2 * 64 + 0x20, 1u << 20);  // section 2 is .pipl
             return b;
         },
         LoadFault::Malformed},
        {"list truncated", [&] { return ElfWithList(Bytes(list.begin(), list.begin() + 100)); },
         LoadFault::Truncated},
        {"count past the end",
         [&] {
             Bytes l = list;
             // The list holds 11 properties, so a count of 12 sends the reader looking for one
             // more head after the last byte.
             Put32(l, 6, 12);
             return ElfWithList(l);
         },
         LoadFault::PastEnd},
        {"text length past its data",
         [&] {
             Bytes l = list;
             // The first data byte of a text is its length. 255 is more than the 52 bytes this
             // property has.
             l[At("name") + 16] = 0xFF;
             return ElfWithList(l);
         },
         LoadFault::PastEnd},
        {"wrong kind",
         [&] {
             Bytes l = list;
             Put32(l, At("kind") + 16, Code("eXTR"));
             return ElfWithList(l);
         },
         LoadFault::WrongKind},
        {"good list, no loadable code", [&] { return ElfWithList(list); }, LoadFault::CannotLoadCode},
        {"built module, list hidden", [] { return PatchedModule(HideList); }, LoadFault::NoList, true},
        {"built module, entry point not exported",
         [] { return PatchedModule([](Bytes& f, size_t l) { ReplaceText(f, l + At("8664") + 16, "EffectMaiX"); }); },
         LoadFault::EntryNotExported, true},
        // A name only the module's own dependencies export does not count.
        {"built module, entry point of a dependency",
         [] {
             return PatchedModule([](Bytes& f, size_t l) {
                 // The explicit length of 10 keeps the zeros after "malloc" in the view; without
                 // it the view would end at the first zero and "Main" would be left over from the
                 // old name.
                 ReplaceText(f, l + At("8664") + 16, std::string_view("malloc\0\0\0\0", 10));
             });
         },
         LoadFault::EntryNotExported, true},
        {"built module, wrong kind",
         [] { return PatchedModule([](Bytes& f, size_t l) { ReplaceText(f, l + At("kind") + 16, "XXXX"); }); },
         LoadFault::WrongKind, true},
    };

    int n = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The running number gives every case its own file name, so no case can meet a file left
        // by another.
        const std::string name = "loader-case-" + std::to_string(++n) + (c.besideModule ? "-module" : ".bin");
        const std::string path = c.besideModule ? testsupport::BinDir() + "/" + name : Temp(name);
        // A file left behind by an interrupted run would otherwise make the "missing" case find
        // something.
        std::filesystem::remove(path);
        if (c.content) Write(path, c.content());
        try {
            auto module = hostsim::LoadedModule::Load(path);
            ADD_FAILURE() << "loaded";
        } catch (const hostsim::LoadError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.Fault(), c.fault) << message;
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the path.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        std::filesystem::remove(path);
    }
}

// Paths are UTF-8; Windows gets them as wide strings.
TEST(Loader, LoadsAModuleUnderANonAsciiName) {
    const std::string original = testsupport::BuiltModulePath();
    const std::string extension = std::filesystem::path(original).extension().string();
    // The escapes spell é in UTF-8. A hex escape takes in every hex digit that follows, and it
    // ends correctly here because neither "t" nor "-" is one.
    const std::string copy = testsupport::BinDir() + "/loader-\xC3\xA9t\xC3\xA9-module" + extension;
    const auto fsPath = testsupport::PathOf;
    std::filesystem::copy_file(fsPath(original), fsPath(copy), std::filesystem::copy_options::overwrite_existing);
    {
        // The inner block ends the module's lifetime before the copy is removed, as Windows
        // refuses to delete a library that is still loaded.
        const auto module = hostsim::LoadedModule::Load(copy);
        EXPECT_EQ(module->Registration().entryPoint, "EffectMain");
        EXPECT_NE(module->Entry(), nullptr);
    }
    std::filesystem::remove(fsPath(copy));
}

// The portable reader of a DLL's resources (what a host on another platform
// uses) facing broken PE files. The fixture is a small resource-only DLL that
// carries the list: its resource tree starts at file offset 0xA00, the PIPL
// type entry at 0x10 of the tree, the id level at 0x28, the language level at
// 0x40 and the data entry at 0xC8.
struct PeCase {
    const char* what;
    std::function<void(Bytes&)> mutate;
    std::optional<LoadFault> fault;  // none: no list found, nothing thrown
};

TEST(PeResourceReader, FindsTheListAndRefusesBrokenTrees) {
    const Bytes dll = ReadFile(testsupport::SourceDir() + "/fuzz/corpus/registration/module.dll");
    // All the offsets below are fixed positions in this one fixture. The size check stops the test
    // if the file is missing or was rebuilt with another layout.
    ASSERT_EQ(dll.size(), 4608u);
    constexpr size_t kTree = 0xA00;
    constexpr size_t kPe = 0x80;
    // The undamaged fixture has to give the exact list first; otherwise the failures below could
    // come from the reader and not from the damage.
    const auto found = hostsim::FindPeResource(dll, u"PIPL", 16000);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(Bytes(found->begin(), found->end()), GoodList());

    // In a tree entry the second field leads to the next level, and its high bit says whether that
    // is a directory: 0x8000FFF0 is a directory at 0xFFF0, past the tree, while 0x28 without the
    // bit claims to be a data entry. The data entry holds the address at 0xC8 and the size at
    // 0xCC. File offset 0x118 is the resource slot of the data directories: 0x80 for the PE
    // header, 24 to the optional header, 112 to the directories, 16 for the two slots before it.
    const std::vector<PeCase> cases = {
        {"PE header past the end", [](Bytes& f) { Put32(f, 0x3C, 0xFFFFFFF0); }, LoadFault::NotAModule},
        {"optional header cut short", [](Bytes& f) { f[kPe + 20] = 1; f[kPe + 21] = 0; }, LoadFault::Malformed},
        {"section table past the end", [](Bytes& f) { f[kPe + 6] = 0xFF; f[kPe + 7] = 0xFF; }, LoadFault::Malformed},
        {"resource tree outside every section", [](Bytes& f) { Put32(f, 0x118, 0x00F00000); }, LoadFault::Malformed},
        {"directory entries past the tree", [](Bytes& f) { f[kTree + 12] = 0xFF; f[kTree + 13] = 0xFF; },
         LoadFault::Malformed},
        {"type name past the tree", [](Bytes& f) { Put32(f, kTree + 0x10, 0x8000FFF0); }, LoadFault::Malformed},
        {"type entry not a directory", [](Bytes& f) { Put32(f, kTree + 0x14, 0x28); }, LoadFault::Malformed},
        {"id level past the tree", [](Bytes& f) { Put32(f, kTree + 0x14, 0x8000FFF0); }, LoadFault::Malformed},
        {"data entry past the tree", [](Bytes& f) { Put32(f, kTree + 0x54, 0x0000FFF0); }, LoadFault::Malformed},
        {"data past the end of the file", [](Bytes& f) { Put32(f, kTree + 0xCC, 0x7FFFFFFF); }, LoadFault::Malformed},
        {"data outside every section", [](Bytes& f) { Put32(f, kTree + 0xC8, 0x00F00000); }, LoadFault::Malformed},
        {"no resource of that type", [](Bytes& f) { f[kTree + 0xBA + 6] = 'X'; }, std::nullopt},
        {"no resource of that id", [](Bytes& f) { Put32(f, kTree + 0x38, 16001); }, std::nullopt},
        {"no resource directory", [](Bytes& f) { Put32(f, 0x118, 0); Put32(f, 0x11C, 0); }, std::nullopt},
    };
    for (const PeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the file's size, so that a read past it is caught by the sanitizers.
        Bytes f = dll;
        c.mutate(f);
        try {
            const auto resource = hostsim::FindPeResource(f, u"PIPL", 16000);
            // Returning normally is right only for the cases without a fault, and even then
            // nothing may be found.
            EXPECT_FALSE(c.fault.has_value()) << "accepted";
            EXPECT_FALSE(resource.has_value());
        } catch (const hostsim::LoadError& e) {
            // This must be an ASSERT: the next line reads the optional, which is empty for the
            // cases that should not throw.
            ASSERT_TRUE(c.fault.has_value()) << e.what();
            EXPECT_EQ(e.Fault(), *c.fault) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

struct ListCase {
    const char* what;
    std::function<void(Bytes&)> mutate;
    LoadFault fault;
};

// Feeds damaged lists straight to the decoder, with no file around them, so faults in the list are
// told apart from faults in its container.
TEST(RegistrationDecoder, RefusesBrokenLists) {
    // Several cases sit just past a limit. The data of "eMNA" is 24 bytes, so a text length of 24
    // plus the length byte itself needs 25. A length of 0xFFFFFFFF for "name", whose data starts
    // at 46, would wrap to 45 in a 32-bit sum and seem to fit. Filling all 12 bytes of "8664"
    // leaves no zero to end the entry point. Dropping "kvFL" also lowers the count to 10, so the
    // list is consistent and only the property is absent.
    const std::vector<ListCase> cases = {
        {"unknown list version", [](Bytes& l) { l[0] = 2; }, LoadFault::BadList},
        {"count past the end", [](Bytes& l) { Put32(l, 6, 12); }, LoadFault::PastEnd},
        {"huge count", [](Bytes& l) { Put32(l, 6, 0xFFFFFFFF); }, LoadFault::PastEnd},
        {"text length past its data", [](Bytes& l) { l[At("eMNA") + 16] = 24; }, LoadFault::PastEnd},
        {"length field past the end", [](Bytes& l) { Put32(l, At("name") + 12, 0xFFFFFFFF); }, LoadFault::PastEnd},
        {"last length past the end", [](Bytes& l) { Put32(l, At("kvFL") + 12, 5); }, LoadFault::PastEnd},
        {"entry point without terminator",
         [](Bytes& l) { std::fill_n(l.begin() + long(At("8664") + 16), 12, uint8_t('E')); }, LoadFault::PastEnd},
        {"empty entry point", [](Bytes& l) { l[At("8664") + 16] = 0; }, LoadFault::BadList},
        {"number of the wrong length", [](Bytes& l) { Put32(l, At("eVER") + 12, 3); }, LoadFault::BadList},
        {"property twice", [](Bytes& l) { Put32(l, At("eSVR") + 4, Code("ePVR")); }, LoadFault::BadList},
        {"last property dropped", [](Bytes& l) { Put32(l, 6, 10); l.resize(At("kvFL")); }, LoadFault::MissingProperty},
        // Another vendor's property is not this host's: as good as absent.
        {"foreign vendor", [](Bytes& l) { Put32(l, At("kvFL"), Code("ABCD")); }, LoadFault::MissingProperty},
        {"wrong kind", [](Bytes& l) { Put32(l, At("kind") + 16, Code("eXTR")); }, LoadFault::WrongKind},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes l = GoodList();
        c.mutate(l);
        try {
            hostsim::DecodeRegistration(l);
            ADD_FAILURE() << "accepted";
        } catch (const hostsim::LoadError& e) {
            EXPECT_EQ(e.Fault(), c.fault) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

TEST(RegistrationDecoder, RefusesEveryCutShortList) {
    const Bytes list = GoodList();
    // Starts with the empty list and includes cuts that fall exactly between properties. At 334
    // bytes ten whole properties remain, but the count still promises eleven, so that must be
    // refused too.
    for (size_t size = 0; size < list.size(); ++size) {
        // A copy of exactly this size, so that any read past it is caught by the sanitizers.
        const Bytes cut(list.begin(), list.begin() + long(size));
        EXPECT_THROW(hostsim::DecodeRegistration(cut), hostsim::LoadError) << size << " bytes";
    }
    // The full list is accepted, which shows that the refusals above come from the missing bytes
    // alone.
    EXPECT_NO_THROW(hostsim::DecodeRegistration(list));
}

}  // namespace
