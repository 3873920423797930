/*
 * Extracts the registration list from an ELF or PE module without running any of the module's
 * code. ReadRegistration gets the raw bytes from ReadRegistrationBytes, which reads the whole
 * file, detects its format and takes the matching section or resource, and then decodes them. The
 * ELF and PE parsers work on a span of the file and return spans into it, so the file's buffer
 * must outlive their results. Their faults do not name the file; the two functions that know the
 * path catch them and put it in front, keeping the fault code.
 */
#include "hostsim/loader/module_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <system_error>

#include "hostsim/io/path.h"

#if defined(_WIN32)
#include <windows.h>
#include "hostsim/loader/wide_path.h"
#endif

namespace hostsim {
namespace {

constexpr char kListSection[] = ".pipl";
// Larger files are not taken for modules (and not read into memory).
constexpr uintmax_t kMaxModuleSize = uintmax_t{1} << 30;

// Being noreturn, it can end a function that returns a value, as in DetectFormat, and the code
// after a failed check can rely on that check.
[[noreturn]] void Fail(LoadFault fault, const std::string& message) { throw LoadError(fault, message); }

// The Get functions read little-endian values whatever the host's byte order and check no bounds:
// the caller must have established that all the bytes from at on lie inside b.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    // Each byte is widened before the shift; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
uint64_t Get64(std::span<const uint8_t> b, size_t at) { return Get32(b, at) | (uint64_t(Get32(b, at + 4)) << 32); }

// A range [offset, offset + size) lies inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, size_t fileSize) { return offset <= fileSize && size <= fileSize - offset; }

// ELF64 section header fields.
struct SectionHeader {
    // An offset into the section name table, where the name ends with a zero byte.
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    // In section 0 this holds the number of sections when the ELF header gives 0.
    uint64_t size;
    // In section 0 this holds the index of the name table when the ELF header gives 0xFFFF.
    uint32_t link;
};
// A section of this type has no bytes in the file, so its offset and size must not be used to read
// any.
constexpr uint32_t kSectionNoBits = 8;
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;

SectionHeader ReadSectionHeader(std::span<const uint8_t> file, size_t at) {
    return SectionHeader{Get32(file, at), Get32(file, at + 4), Get64(file, at + 0x18), Get64(file, at + 0x20),
                         Get32(file, at + 0x28)};
}

constexpr uint32_t kListResourceId = 16000;

// A PE file's resource tree, located in the file.
class ResourceTree {
public:
    ResourceTree(std::span<const uint8_t> file, std::span<const uint8_t> tree,
                 std::function<std::optional<uint64_t>(uint32_t)> rvaToOffset)
        : file_(file), tree_(tree), rvaToOffset_(std::move(rvaToOffset)) {}

    // The entry of the directory at dirOffset whose name or id matches; the
    // value is the entry's OffsetToData.
    std::optional<uint32_t> Find(uint32_t dirOffset, std::optional<std::u16string_view> name, uint32_t id) const {
        if (!Inside(dirOffset, 16, tree_.size())) Broken();
        // Named entries come first, then those with ids, 8 bytes each, after the 16-byte directory
        // header. Both counts are 16 bits wide, so their sum cannot overflow.
        const uint32_t named = Get16(tree_, dirOffset + 12);
        const uint32_t ids = Get16(tree_, dirOffset + 14);
        const uint64_t entries = uint64_t(dirOffset) + 16;
        if (!Inside(entries, uint64_t(named + ids) * 8, tree_.size())) Broken();
        for (uint32_t i = 0; i < named + ids; ++i) {
            const size_t at = size_t(entries + 8 * i);
            const uint32_t key = Get32(tree_, at);
            const uint32_t value = Get32(tree_, at + 4);
            const bool isName = (key & 0x80000000u) != 0;
            // The high bit of the key tells a name from an id; the other 31 bits of a name key are
            // the offset of its text in the tree. When a name is asked for, id is ignored, and the
            // comparison is exact, including case.
            if (name ? isName && NameAt(key & 0x7FFFFFFFu) == *name : !isName && key == id) return value;
        }
        return std::nullopt;
    }

    // The first entry of a directory (the language level).
    std::optional<uint32_t> First(uint32_t dirOffset, uint32_t preferredId) const {
        // The preferred id wins wherever it stands in the directory; the first entry is only the
        // fallback.
        if (auto found = Find(dirOffset, std::nullopt, preferredId)) return found;
        if (!Inside(dirOffset, 16, tree_.size())) Broken();
        const uint32_t count = uint32_t(Get16(tree_, dirOffset + 12)) + Get16(tree_, dirOffset + 14);
        if (count == 0) return std::nullopt;
        // The first entry starts after the 16-byte header and its value 4 bytes further on. Find
        // has already checked that all entries lie inside the tree, so this read needs no check of
        // its own.
        return Get32(tree_, dirOffset + 16 + 4);
    }

    // The entry itself is addressed from the start of the tree, but the data it points to by an
    // RVA, an address in the loaded image. That has to be mapped to a file offset, and the data is
    // then checked against the whole file, not against the tree.
    std::span<const uint8_t> Data(uint32_t entryOffset) const {
        if (!Inside(entryOffset, 16, tree_.size())) Broken();
        const uint32_t rva = Get32(tree_, entryOffset);
        const uint32_t size = Get32(tree_, entryOffset + 4);
        const auto offset = rvaToOffset_(rva);
        if (!offset || !Inside(*offset, size, file_.size())) Broken();
        return file_.subspan(size_t(*offset), size);
    }

    [[noreturn]] static void Broken() { Fail(LoadFault::Malformed, "broken PE file (resource tree past its data)"); }

private:
    std::u16string NameAt(uint32_t offset) const {
        if (!Inside(offset, 2, tree_.size())) Broken();
        // The length counts UTF-16 units, not bytes, and no terminator follows: "PIPL" is stored
        // as the length 4 and 8 bytes of text.
        const uint32_t length = Get16(tree_, offset);
        if (!Inside(uint64_t(offset) + 2, uint64_t(length) * 2, tree_.size())) Broken();
        std::u16string name(length, u'\0');
        for (uint32_t i = 0; i < length; ++i) name[i] = char16_t(Get16(tree_, offset + 2 + 2 * i));
        return name;
    }

    // Views only: the file's bytes must outlive the tree and the spans that Data returns.
    std::span<const uint8_t> file_;
    std::span<const uint8_t> tree_;
    std::function<std::optional<uint64_t>(uint32_t)> rvaToOffset_;
};

#if defined(_WIN32)

std::vector<uint8_t> ReadPeResource(const std::string& path) {
    const std::wstring wide = WidePath(path);
    // Mapped as data: no code of the module runs and its dependencies are not loaded.
    HMODULE image = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) Fail(LoadFault::Malformed, path + ": not a loadable PE image (error " + std::to_string(GetLastError()) + ")");
    std::vector<uint8_t> bytes;
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(int(kListResourceId)), L"PIPL");
    HGLOBAL loaded = found != nullptr ? LoadResource(image, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(image, found) : 0;
    // Copied while the image is still mapped, since data points into it and is invalid after
    // FreeLibrary. The two faults below are thrown only after that call, so they do not leave the
    // image open.
    if (data != nullptr) bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    FreeLibrary(image);
    if (found == nullptr) Fail(LoadFault::NoList, path + ": no registration list (no resource PIPL 16000)");
    if (data == nullptr) Fail(LoadFault::Malformed, path + ": the resource PIPL 16000 cannot be read");
    return bytes;
}
#endif

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::path fsPath;
    try {
        fsPath = PathFromUtf8(path);
    } catch (const std::exception&) {
        // PathFromUtf8 reports a bad name as a Usage error; callers of the loader get a load fault
        // instead.
        Fail(LoadFault::NoSuchFile, path + ": no such file (the path is not valid UTF-8)");
    }
    const auto status = std::filesystem::status(fsPath, ec);
    if (ec || !std::filesystem::exists(status)) Fail(LoadFault::NoSuchFile, path + ": no such file");
    // Asked before the file is opened, because opening a FIFO could block.
    if (!std::filesystem::is_regular_file(status)) Fail(LoadFault::NotAModule, path + ": not a module (not a regular file)");
    const uintmax_t size = std::filesystem::file_size(fsPath, ec);
    if (ec) Fail(LoadFault::NoSuchFile, path + ": cannot read the file (" + ec.message() + ")");
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (size > kMaxModuleSize) Fail(LoadFault::NotAModule, path + ": not a module (larger than 1 GiB)");
    std::ifstream in(fsPath, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A read that comes up short also sets the stream's fail state, so a file that shrank since
    // its size was taken is a fault, not a buffer with a zeroed tail. An empty file is read
    // without error and left for DetectFormat to refuse.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        Fail(LoadFault::NoSuchFile, path + ": cannot read the file");
    return bytes;
}

ModuleFormat DetectFormat(std::span<const uint8_t> file) {
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') return ModuleFormat::Elf;
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return ModuleFormat::Pe;
    Fail(LoadFault::NotAModule, "not a module (neither an ELF nor a PE file)");
}

std::optional<std::span<const uint8_t>> FindElfSection(std::span<const uint8_t> file, std::string_view name) {
    if (file.size() < kElfHeaderSize) Fail(LoadFault::NotAModule, "not a module (ELF header truncated)");
    if (file[4] != 2) Fail(LoadFault::NotAModule, "not a module for this host (not a 64-bit ELF file)");
    if (file[5] != 1) Fail(LoadFault::NotAModule, "not a module for this host (not a little-endian ELF file)");
    const uint64_t tableOffset = Get64(file, 0x28);
    const uint16_t entrySize = Get16(file, 0x3A);
    uint64_t count = Get16(file, 0x3C);
    uint32_t namesIndex = Get16(file, 0x3E);
    if (tableOffset == 0) return std::nullopt;  // no section headers at all
    if (entrySize < kSectionHeaderSize)
        Fail(LoadFault::Malformed, "broken ELF file (section header size " + std::to_string(entrySize) + ")");
    // Only the first header is checked here, because the real count may have to be read from it.
    // As entrySize is at least 64, a whole header fits.
    if (!Inside(tableOffset, entrySize, file.size()))
        Fail(LoadFault::Malformed, "broken ELF file (section headers past the end of the file)");
    // Many sections: the real count and name-table index sit in section 0.
    const SectionHeader first = ReadSectionHeader(file, size_t(tableOffset));
    if (count == 0) count = first.size;
    if (namesIndex == 0xFFFF) namesIndex = first.link;
    // Dividing avoids the overflow that count * entrySize could have, as count may be any 64-bit
    // value from section 0. With 1000 bytes left after tableOffset and entries of 64 bytes, up to
    // 15 headers are accepted.
    if (count > (file.size() - tableOffset) / entrySize)
        Fail(LoadFault::Malformed, "broken ELF file (section headers past the end of the file)");
    if (namesIndex >= count) Fail(LoadFault::Malformed, "broken ELF file (no section name table)");
    auto header = [&](uint64_t i) { return ReadSectionHeader(file, size_t(tableOffset + i * entrySize)); };
    const SectionHeader names = header(namesIndex);
    if (names.type == kSectionNoBits || !Inside(names.offset, names.size, file.size()))
        Fail(LoadFault::Malformed, "broken ELF file (section name table past the end of the file)");
    const auto nameTable = file.subspan(size_t(names.offset), size_t(names.size));
    for (uint64_t i = 0; i < count; ++i) {
        const SectionHeader section = header(i);
        // A section whose name lies outside the table is passed over; it does not make the file
        // malformed.
        if (section.name >= nameTable.size()) continue;
        const auto rest = nameTable.subspan(section.name);
        // The byte after the name must be the terminator, so ".pipl" needs 6 bytes and does not
        // match ".pipl2".
        if (rest.size() < name.size() + 1 || rest[name.size()] != 0) continue;
        if (std::string_view(reinterpret_cast<const char*>(rest.data()), name.size()) != name) continue;
        if (section.type == kSectionNoBits || !Inside(section.offset, section.size, file.size()))
            Fail(LoadFault::Malformed, "broken ELF file (section " + std::string(name) + " past the end of the file)");
        // The first section of that name wins. An empty one gives an empty span, which is not the
        // same as none.
        return file.subspan(size_t(section.offset), size_t(section.size));
    }
    return std::nullopt;
}

std::optional<std::span<const uint8_t>> FindPeResource(std::span<const uint8_t> file, std::u16string_view type,
                                                       uint32_t id) {
    auto broken = [](const char* what) { Fail(LoadFault::Malformed, std::string("broken PE file (") + what + ")"); };
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') Fail(LoadFault::NotAModule, "not a module (not a PE file)");
    const uint32_t pe = Get32(file, 0x3C);
    // The 24 bytes are the 4-byte signature and the 20-byte file header, which holds the two
    // fields read next.
    if (!Inside(pe, 24, file.size()) || Get32(file, pe) != 0x00004550) Fail(LoadFault::NotAModule, "not a module (no PE header)");
    const uint32_t sectionCount = Get16(file, pe + 6);
    const uint32_t optionalSize = Get16(file, pe + 20);
    const uint64_t optional = uint64_t(pe) + 24;
    if (!Inside(optional, optionalSize, file.size()) || optionalSize < 2) broken("optional header");
    const uint16_t magic = Get16(file, size_t(optional));
    // The data directories start at 112 in a 64-bit optional header and at 96 in a 32-bit one. The
    // 4 bytes just before them hold their number.
    const uint64_t directories = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (directories == 0) broken("optional header");
    // The resource directory is the third data directory.
    if (optionalSize < directories + 3 * 8 || Get32(file, size_t(optional + directories - 4)) < 3) return std::nullopt;
    const uint32_t treeRva = Get32(file, size_t(optional + directories + 16));
    const uint32_t treeSize = Get32(file, size_t(optional + directories + 20));
    if (treeRva == 0 || treeSize == 0) return std::nullopt;

    const uint64_t sections = optional + optionalSize;
    if (!Inside(sections, uint64_t(sectionCount) * 40, file.size())) broken("section table past the end of the file");
    auto rvaToOffset = [file, sections, sectionCount](uint32_t rva) -> std::optional<uint64_t> {
        for (uint32_t i = 0; i < sectionCount; ++i) {
            const size_t s = size_t(sections + 40 * i);
            const uint32_t address = Get32(file, s + 12);
            const uint32_t rawSize = Get32(file, s + 16);
            const uint32_t rawAt = Get32(file, s + 20);
            // Compares with the size in the file, not the size in memory: addresses past the raw
            // data have no bytes to read. With address 0x3000, rawSize 0x200 and rawAt 0x1000, the
            // RVA 0x3010 maps to 0x1010 and 0x3200 to nothing.
            if (rva >= address && rva - address < rawSize) return uint64_t(rawAt) + (rva - address);
        }
        return std::nullopt;
    };
    const auto treeAt = rvaToOffset(treeRva);
    if (!treeAt || *treeAt >= file.size()) broken("resource tree past the end of the file");
    // A tree said to run past the end of the file is cut off there; an offset that then falls
    // outside is caught by the tree's own checks.
    const ResourceTree tree(file, file.subspan(size_t(*treeAt), std::min<size_t>(treeSize, file.size() - size_t(*treeAt))),
                            rvaToOffset);
    constexpr uint32_t kSubdirectory = 0x80000000u;
    // The tree has three levels: type, id and language. The high bit of a value marks a
    // subdirectory and must be set on the first two levels and clear on the last, where the value
    // leads to the data entry.
    const auto byType = tree.Find(0, type, 0);
    if (!byType) return std::nullopt;
    if ((*byType & kSubdirectory) == 0) ResourceTree::Broken();
    const auto byId = tree.Find(*byType & ~kSubdirectory, std::nullopt, id);
    if (!byId) return std::nullopt;
    if ((*byId & kSubdirectory) == 0) ResourceTree::Broken();
    const auto byLanguage = tree.First(*byId & ~kSubdirectory, 0);
    if (!byLanguage) return std::nullopt;
    if ((*byLanguage & kSubdirectory) != 0) ResourceTree::Broken();
    return tree.Data(*byLanguage);
}

std::vector<uint8_t> ReadRegistrationBytes(const std::string& path) {
    // Stays outside the try block because ReadWholeFile already names the path in its messages.
    const std::vector<uint8_t> file = ReadWholeFile(path);
    try {
        if (DetectFormat(file) == ModuleFormat::Elf) {
            const auto section = FindElfSection(file, kListSection);
            if (!section) Fail(LoadFault::NoList, "no registration list (no .pipl section)");
            // Copied, because the span points into file, which is gone once this function returns.
            return std::vector<uint8_t>(section->begin(), section->end());
        }
    } catch (const LoadError& e) {
        throw LoadError(e.Fault(), path + ": " + e.what());
    }
#if defined(_WIN32)
    // Reads the resource through the system from the path; on this platform the bytes in file
    // serve only to detect the format.
    return ReadPeResource(path);
#else
    try {
        const auto resource = FindPeResource(file, u"PIPL", kListResourceId);
        if (!resource) Fail(LoadFault::NoList, "no registration list (no resource PIPL 16000)");
        return std::vector<uint8_t>(resource->begin(), resource->end());
    } catch (const LoadError& e) {
        throw LoadError(e.Fault(), path + ": " + e.what());
    }
#endif
}

Registration ReadRegistration(const std::string& path) {
    // Faults from here already carry the path, so only those of DecodeRegistration are caught and
    // prefixed below.
    const std::vector<uint8_t> bytes = ReadRegistrationBytes(path);
    try {
        return DecodeRegistration(bytes);
    } catch (const LoadError& e) {
        throw LoadError(e.Fault(), path + ": " + e.what());
    }
}

}  // namespace hostsim
