/*
 * Moves pictures through the host's codec table and turns the hostsim::Error of a codec into a
 * CommandFailure whose exit code tells usage, output and input trouble apart. Checking and
 * encoding share one name mapping, so the format that was checked is the one the encoder is asked
 * for.
 */
#include "hostsim/cli/pictures.h"

#include "hostsim/cli/commands.h"
#include "hostsim/codecs/codec.h"

namespace varnelhost {
namespace {

// Standard output carries a PNG.
std::string FormatName(const std::string& utf8Path) { return utf8Path == "-" ? "-.png" : utf8Path; }

}  // namespace

void CheckWritable(const std::string& option, const std::string& utf8Path) {
    // An empty name means there is no output, so no format needs checking.
    if (utf8Path.empty()) return;
    try {
        (void)hostsim::CodecToWrite(FormatName(utf8Path));
    } catch (const hostsim::Error& e) {
        throw CommandFailure(option + " " + e.what(), kExitUsage);
    }
}

std::vector<uint8_t> EncodePicture(const std::string& utf8PathForFormat, const hostsim::Image& picture,
                                   unsigned threads) {
    hostsim::EncodeOptions options;
    options.threads = threads;
    try {
        return hostsim::EncodeImage(FormatName(utf8PathForFormat), picture, options);
    } catch (const hostsim::Error& e) {
        throw CommandFailure(e.what(), kExitOutput);
    }
}

hostsim::Image DecodePictureFile(const std::string& utf8Path, hostsim::PixelOrder order) {
    try {
        return hostsim::ReadImage(utf8Path, order);
    } catch (const hostsim::Error& e) {
        throw CommandFailure(e.what(), kExitInput);
    }
}

}  // namespace varnelhost
