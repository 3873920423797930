// Host-side control of the localizer (tarnbase): the translations it serves.
#pragma once

#include <map>
#include <string>

#include "hostlibs/tarnbase/tarnbase_api.h"

namespace tarnbase::control {

// Replaces the translations: UTF-8 texts by key path ("$$$/A/B/kStrX") or by
// id ("kStrX"); a path entry wins over an id entry.
TARNBASE_API void SetTranslations(const std::map<std::string, std::string>& translations);
TARNBASE_API void ClearTranslations();

}  // namespace tarnbase::control
