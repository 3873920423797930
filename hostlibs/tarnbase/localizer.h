// The host's localizer: one instance, reached through Get.
#pragma once

#include <cstdint>

#include "hostlibs/tarnbase/host_utf16_string.h"
#include "hostlibs/tarnbase/tarnbase_api.h"

namespace tarnbase::config {

class TARNBASE_API Localizer {
public:
    // The application's localizer; never null.
    static Localizer* Get();

    // key: "$$$/" path "=" default text. Returns the translation loaded for the
    // key's path (or for its last segment, the id), else the default text.
    // fallback: the text for a key that carries no "=" default and has no
    // translation; null gives the key itself. flags: 0.
    virtual HostUtf16String Localize(const char* key, const char* fallback, int32_t flags) const;

    virtual ~Localizer();
    Localizer(const Localizer&) = delete;
    Localizer& operator=(const Localizer&) = delete;

protected:
    Localizer();
};

}  // namespace tarnbase::config
