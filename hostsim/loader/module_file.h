// Reading a module file without loading its code: what kind of file it is and
// the registration list it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/loader/load_error.h"
#include "hostsim/loader/registration.h"

namespace hostsim {

enum class ModuleFormat { Elf, Pe };

// The whole file. Throws LoadError (NoSuchFile) naming the file.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// ELF or PE, from the first bytes; throws LoadError (NotAModule) otherwise.
ModuleFormat DetectFormat(std::span<const uint8_t> file);

// The bytes of the named section of a 64-bit little-endian ELF file, or none
// when there is no such section. Every offset and size is checked against the
// file; a broken table throws LoadError (NotAModule, Malformed).
std::optional<std::span<const uint8_t>> FindElfSection(std::span<const uint8_t> file, std::string_view name);

// The data of the resource of the named type and numeric id in a PE file, the
// language-neutral one when there are several, or none when there is no such
// resource. Portable: every offset of the headers and the resource tree is
// checked against the file; a broken table throws LoadError (Malformed).
std::optional<std::span<const uint8_t>> FindPeResource(std::span<const uint8_t> file, std::u16string_view type,
                                                       uint32_t id);

// The registration list's bytes as the module file carries them: the ELF
// section ".pipl", or the resource PIPL 16000 (found through the system on
// Windows, read by FindPeResource elsewhere). Throws LoadError
// whose message is "PATH: fault".
std::vector<uint8_t> ReadRegistrationBytes(const std::string& path);

// ReadRegistrationBytes, decoded and checked.
Registration ReadRegistration(const std::string& path);

}  // namespace hostsim
