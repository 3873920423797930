// The codec table: every image format the host reads or writes is one entry.
// The media suite, the command line's inputs and outputs, the dialog's filter
// text and the demo all read this table and nothing else.
//
// Readers sniff the bytes (never the name); writers are chosen by the
// extension of the target. Every function here reports a refusal as a
// hostsim::Error (kind Input for reading, Output for writing) whose text is
// one line naming the real cause; none of them ever reads or writes out of
// bounds on hostile bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/codecs/image.h"

namespace hostsim {

// How a picture is encoded.
struct EncodeOptions {
    // Threads one picture's compression may use: 0 for as many as help (a
    // picture written alone), 1 where the caller encodes many pictures at
    // once on its own workers.
    unsigned threads = 0;
};

struct Codec {
    std::string_view name;                         // "PNG"
    std::vector<std::string_view> extensions;      // lower case, with the dot: ".png"
    bool (*sniff)(std::span<const uint8_t> bytes);  // the bytes start like this format
    // Size and aspect without decoding pixels. Throws Error.
    ImageInfo (*readInfo)(std::span<const uint8_t> bytes);
    // The whole picture, red-green-blue-alpha. Throws Error.
    Image (*read)(std::span<const uint8_t> bytes);
    // The whole picture decoded straight into the order asked for; null when
    // the reader gives red-green-blue-alpha only (DecodeImage then swaps).
    Image (*readInOrder)(std::span<const uint8_t> bytes, PixelOrder order);
    // Encodes picture (in its own order); null when the host cannot write
    // the format. Throws Error.
    std::vector<uint8_t> (*write)(const Image& picture, const EncodeOptions& options);
    bool carriesAlpha;   // what it writes keeps the alpha channel
    bool inDialog;       // offered in the matte dialog's filter
};

// Every format, in the order the dialog lists them.
std::span<const Codec> Codecs();

// The codec whose reader recognises the bytes, or null.
const Codec* CodecForBytes(std::span<const uint8_t> bytes);
// The codec an output file name asks for by its extension (any case), or null.
const Codec* CodecForName(std::string_view utf8Path);
// The codec that writes utf8Path, checked before any work is done. Throws
// Error (Output) in one line when there is none: "out.jpg: JPEG cannot carry
// the alpha channel", "out.xyz: no format this host writes has the extension .xyz ...".
const Codec& CodecToWrite(std::string_view utf8Path);

// The matte dialog's filter: a description and "*.png;*.jpg;..." patterns.
std::string DialogFilterDescription();
std::string DialogFilterPatterns();
// Whether a file name has the extension of a format the host reads (the demo's examples).
bool IsReadableName(std::string_view utf8Path);

// Reading: the file (a regular file within kMaxImageFileBytes), then the codec its bytes name.
std::vector<uint8_t> ReadFileBytes(const std::string& utf8Path, uint64_t maxBytes = kMaxImageFileBytes);
// The pictures come in the order asked for (Image::order set to it).
ImageInfo DecodeImageInfo(std::span<const uint8_t> bytes);
Image DecodeImage(std::span<const uint8_t> bytes, PixelOrder order = PixelOrder::Rgba);
ImageInfo ReadImageInfo(const std::string& utf8Path);
Image ReadImage(const std::string& utf8Path, PixelOrder order = PixelOrder::Rgba);

// Writing: the format follows the extension of utf8Path, the pixels'
// order Image::order; the file is written whole to a temporary file beside
// the target and renamed over it.
std::vector<uint8_t> EncodeImage(std::string_view utf8PathForFormat, const Image& picture,
                                 const EncodeOptions& options = {});
void WriteImage(const std::string& utf8Path, const Image& picture, const EncodeOptions& options = {});

}  // namespace hostsim
