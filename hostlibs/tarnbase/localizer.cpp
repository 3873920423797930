/*
 * Turns a key into UTF-16 text through one shared table of UTF-8 translations, or through default
 * text when the table has no entry. The control functions replace the table that Localize reads,
 * so both sides take its mutex. Localize copies a hit out under the lock and converts it after the
 * lock is released.
 */
#include "hostlibs/tarnbase/localizer.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "hostlibs/common/utf.h"
#include "hostlibs/control/localizer_control.h"

namespace tarnbase {
namespace {

struct Translations {
    std::mutex mutex;
    std::map<std::string, std::string> byKey;
};

Translations& Table() {
    static Translations table;
    return table;
}

}  // namespace

namespace config {

Localizer::Localizer() = default;
Localizer::~Localizer() = default;

Localizer* Localizer::Get() {
    static Localizer instance;
    return &instance;
}

HostUtf16String Localizer::Localize(const char* key, const char* fallback, int32_t) const {
    if (key == nullptr) return {};
    const std::string_view whole(key);
    std::string_view path = whole;
    std::string_view defaultText;
    const bool marked = whole.substr(0, 4) == "$$$/";
    // The first '=' splits the key, so the default may itself contain '='. "$$$/A/B/kStrX=Hi" is
    // looked up as "$$$/A/B/kStrX", then as "kStrX", and gives "Hi" if both miss.
    const size_t eq = whole.find('=');
    if (marked && eq != std::string_view::npos) {
        path = whole.substr(0, eq);
        defaultText = whole.substr(eq + 1);
    }
    std::string text;
    bool found = false;
    {
        Translations& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.byKey.find(std::string(path));
        if (it == t.byKey.end() && marked) {
            // The marker ends in a slash that precedes any '=', so rfind finds one here.
            const size_t slash = path.rfind('/');
            it = t.byKey.find(std::string(path.substr(slash + 1)));
        }
        if (it != t.byKey.end()) {
            text = it->second;
            found = true;
        }
    }
    // A flag, not an empty text, marks a miss, so an empty translation still wins over the
    // defaults.
    if (!found) {
        if (marked && eq != std::string_view::npos) {
            text = defaultText;
        } else {
            text = fallback != nullptr ? std::string(fallback) : std::string(whole);
        }
    }
    return hostlibs_detail::Utf8ToUtf16<HostUtf16String>(text);
}

}  // namespace config

namespace control {

void SetTranslations(const std::map<std::string, std::string>& translations) {
    Translations& t = Table();
    std::lock_guard lock(t.mutex);
    t.byKey = translations;
}

void ClearTranslations() { SetTranslations({}); }

}  // namespace control
}  // namespace tarnbase
