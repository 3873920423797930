// Faults of a module file, as the loader names them.
#pragma once

#include <string>

#include "hostsim/core/error.h"

namespace hostsim {

enum class LoadFault {
    NoSuchFile,        // the path names nothing (or nothing readable)
    NotAModule,        // neither an ELF nor a PE file, or one this platform cannot read
    Malformed,         // an ELF/PE file whose own tables are broken
    NoList,            // a module without the registration list
    Truncated,         // the list ends inside its header or a property
    PastEnd,           // a count or length of the list runs past its end
    BadList,           // the list's contents are not what a host accepts
    WrongKind,         // the list names another kind of module
    MissingProperty,   // a property the host needs is absent
    CannotLoadCode,    // the list is fine, the code does not load
    EntryNotExported,  // the entry point the list names is not exported
};

// A fault of the module file; what() is one line naming the file and the fault.
class LoadError : public Error {
public:
    LoadError(LoadFault fault, const std::string& message) : Error(ErrorKind::Load, message), fault_(fault) {}
    LoadFault Fault() const { return fault_; }

private:
    LoadFault fault_;
};

}  // namespace hostsim
