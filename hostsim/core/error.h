// The one error type of the host library. Every refusal the library reports
// to its callers is an Error (or derives from it): one line of text naming
// what was refused and why, and a kind a program can map to an exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace hostsim {

enum class ErrorKind {
    Usage,     // a request the caller should not have made (bad option, bad value)
    Input,     // a file the host reads cannot be had (missing, unreadable, undecodable, too large)
    Output,    // a file the host writes cannot be written
    Load,      // the module file cannot be loaded
    Project,   // a project or catalogue cannot be read or applied
    Module,    // the module answered a command with an error
    Balance,   // the module left handles, worlds, suites or blocks behind
    Internal,  // anything else
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind Kind() const { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace hostsim
