// Brio's conversions between the host's UTF-16 text and 8-bit text. The 8-bit
// form is UTF-8 on every platform: the form the host's suites take as a path.
#pragma once

#include <string>

#include "hostlibs/brio/brio_api.h"
#include "hostlibs/tarnbase/host_utf16_string.h"

namespace Brio {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
BRIO_API std::string MakeStdString(const HostUtf16String& text);

namespace StringUtils {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
BRIO_API HostUtf16String CodePageMultiByteToUnicode16(const std::string& text);

}  // namespace StringUtils
}  // namespace Brio
