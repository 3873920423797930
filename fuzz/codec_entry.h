// One reader of the codec table fed any bytes, by name: the fuzz targets and
// the test that replays their corpora call this same function. Only
// hostsim::Error may come out of a reader; anything else, or a fault the
// sanitizers see, is a finding.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fuzzentry {

// The names of the readers, one fuzz target and one corpus folder each.
const std::vector<std::string_view>& CodecTargets();

// Runs the named reader (size, then the whole picture) over bytes. Returns
// whether it decoded; false when it refused with a hostsim::Error.
bool RunCodecTarget(std::string_view target, std::span<const uint8_t> bytes);

}  // namespace fuzzentry
