// Projects: an effect instance's parameter values in a small JSON file.
//
//   {
//     "format": "varnel-host project",
//     "effect": "KORV Legacy Key Varnel",
//     "method": 0,
//     "reverse": 0,
//     "mattePath": { "flatSize": 260, "base64": "..." }
//   }
//
// The path parameter is stored as the module's flat bytes (flat-size, then
// flatten), kept exactly in base64, and read back through unflatten.
#pragma once

#include <cstdint>
#include <string>

#include "hostsim/core/error.h"

namespace hostsim {

class Instance;

// A project that cannot be saved or loaded; what() is one line naming the
// file and the fault.
class ProjectError : public Error {
public:
    explicit ProjectError(const std::string& message) : Error(ErrorKind::Project, message) {}
};

// The instance's values as project text. Throws ProjectError (name is used
// in the message) when the module refuses a request.
std::string ProjectText(Instance& instance, const std::string& name = "project");
// Applies project text to the instance. Everything is checked, and the flat
// bytes rebuilt by the module, before any value changes: on a ProjectError
// the instance's values are untouched.
void ApplyProjectText(Instance& instance, const std::string& text, const std::string& name = "project");

// Largest project file the host reads.
inline constexpr uint64_t kMaxProjectBytes = uint64_t{1} << 20;

// The same through a file, named in UTF-8: read as a regular file within
// kMaxProjectBytes, written whole to a temporary file and renamed.
void SaveProject(Instance& instance, const std::string& path);
void LoadProject(Instance& instance, const std::string& path);

// Base64 (RFC 4648, with padding). Decode returns false on any character
// outside the alphabet, wrong padding or a length that is not a multiple of 4.
std::string EncodeBase64(const std::string& bytes);
bool DecodeBase64(const std::string& text, std::string& bytes);

}  // namespace hostsim
