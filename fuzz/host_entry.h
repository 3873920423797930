// The host's readers of outside input other than the codecs, fed any bytes:
// project text, translation catalogues, registration lists and module files,
// and the module driven through a session from a few bytes of choices and a
// flat path value. The fuzz targets and the test that replays their corpora
// call these same functions. Only hostsim::Error may come out of the host;
// anything else thrown (std::logic_error names the broken rule, a leftover
// in the balance among them), a crash or a sanitizer report is a finding.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fuzzentry {

// The names of the targets, one fuzz program (<name>_fuzz) and one corpus
// folder (fuzz/corpus/<name>/) each.
const std::vector<std::string_view>& HostTargets();

// Runs the named target over bytes. Returns whether the input was taken
// (applied, loaded, decoded, rendered); false when the host refused it with
// a hostsim::Error.
bool RunHostTarget(std::string_view target, std::span<const uint8_t> bytes);

}  // namespace fuzzentry
