// A file of the host's file layer: here, its full path.
#pragma once

#include "hostlibs/tarnbase/host_utf16_string.h"
#include "hostlibs/tarnbase/tarnbase_api.h"

namespace tarnbase::filesupport {

class TARNBASE_API File {
public:
    File();
    explicit File(HostUtf16String fullPath);
    File(const File& other);
    File(File&& other) noexcept;
    File& operator=(const File& other);
    File& operator=(File&& other) noexcept;
    ~File();

    HostUtf16String FullPath() const;
    bool IsEmpty() const;

private:
    HostUtf16String fullPath_;
};

}  // namespace tarnbase::filesupport
