/*
 * Instantiates the shared UTF templates inside the library, so callers link to exported functions
 * and need not include the templates.
 */
#include "hostlibs/brio/string_utils.h"

#include "hostlibs/common/utf.h"

namespace Brio {

std::string MakeStdString(const HostUtf16String& text) { return hostlibs_detail::Utf16ToUtf8(text); }

namespace StringUtils {

HostUtf16String CodePageMultiByteToUnicode16(const std::string& text) {
    return hostlibs_detail::Utf8ToUtf16<HostUtf16String>(text);
}

}  // namespace StringUtils
}  // namespace Brio
