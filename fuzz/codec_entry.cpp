/*
 * Keeps one table that pairs a target name with a header reader and a whole-picture decoder, and
 * both public functions walk it. RunCodecTarget runs the pair over the same bytes and checks one
 * against the other. Some rows find their decoder in the host's codec list by format name, others
 * call one directly.
 */
#include "fuzz/codec_entry.h"

#include <stdexcept>
#include <string>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "hostsim/core/error.h"

namespace fuzzentry {
namespace {

using namespace hostsim::codecs;

struct Target {
    std::string_view name;
    hostsim::ImageInfo (*info)(Bytes);
    hostsim::Image (*read)(Bytes);
};

hostsim::ImageInfo TableInfo(Bytes b) { return hostsim::DecodeImageInfo(b); }
hostsim::Image TableRead(Bytes b) { return hostsim::DecodeImage(b); }

// The table's own reader for a format (whatever this build decodes it with).
hostsim::Image Platform(std::string_view name, Bytes b) {
    for (const hostsim::Codec& codec : hostsim::Codecs()) {
        if (codec.name == name) return codec.read(b);
    }
    // Not a hostsim::Error, so RunCodecTarget's catch lets it through instead of counting it as
    // refused input.
    throw std::logic_error("no codec");
}
// Target holds plain function pointers, which cannot carry a format name, so each looked-up format
// needs its own wrapper.
hostsim::Image PlatformPng(Bytes b) { return Platform("PNG", b); }
hostsim::Image PlatformJpeg(Bytes b) { return Platform("JPEG", b); }
hostsim::Image PlatformGif(Bytes b) { return Platform("GIF", b); }

// Rows for one format share its header reader, so png and png_stb are held to the same expected
// size.
const Target kTargets[] = {
    {"table", &TableInfo, &TableRead},
    {"png", &PngInfo, &PlatformPng},
    {"png_stb", &PngInfo, &ReadPngWithStb},
    {"jpeg", &JpegInfo, &PlatformJpeg},
    {"jpeg_stb", &JpegInfo, &ReadJpegWithStb},
    {"gif", &GifInfo, &PlatformGif},
    {"gif_stb", &GifInfo, &ReadGifWithStb},
    {"bmp", &BmpInfo, &ReadBmp},
    {"tga", &TgaInfo, &ReadTga},
    {"psd", &PsdInfo, &ReadPsd},
    {"pic", &PicInfo, &ReadPic},
    {"pnm", &PnmInfo, &ReadPnm},
};

}  // namespace

const std::vector<std::string_view>& CodecTargets() {
    // Built on the first call; the views point at string literals, so they stay valid.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const Target& t : kTargets) out.push_back(t.name);
        return out;
    }();
    return names;
}

bool RunCodecTarget(std::string_view target, std::span<const uint8_t> bytes) {
    for (const Target& t : kTargets) {
        if (t.name != target) continue;
        try {
            const hostsim::ImageInfo info = t.info(bytes);
            const hostsim::Image picture = t.read(bytes);
            // A picture that decodes is whole and as large as its header said.
            if (picture.width != info.width || picture.height != info.height ||
                picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
                // A 3 x 2 picture, for instance, must hold exactly 24 bytes.
                throw std::logic_error("decoded size disagrees with the header");
            }
            return true;
        } catch (const hostsim::Error&) {
            return false;
        }
    }
    throw std::logic_error("no such fuzz target: " + std::string(target));
}

}  // namespace fuzzentry
