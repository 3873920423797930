// The codec table and the reading and writing built on it.
#include <algorithm>
#include <array>
#include <string>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "hostsim/io/files.h"

namespace hostsim {
namespace {

using namespace codecs;

// Builds with the format libraries (Linux) decode through them; the others
// (Windows) through stb_image behind the same checks.
// The libraries also decode straight into either pixel order.
#if defined(VARNEL_CODEC_LIBRARIES)
Image ReadPng(Bytes b) { return ReadPngWithLibpng(b); }
// The table's read pointer takes the bytes alone. A default argument is not part of a function's
// type, so a reader with a second, order parameter needs a wrapper like this to fit.
Image ReadJpeg(Bytes b) { return ReadJpegWithLibjpeg(b); }
Image ReadGif(Bytes b) { return ReadGifWithGiflib(b); }
constexpr auto ReadPngInOrder = &ReadPngWithLibpng;
constexpr auto ReadJpegInOrder = &ReadJpegWithLibjpeg;
#else
Image ReadPng(Bytes b) { return ReadPngWithStb(b); }
Image ReadJpeg(Bytes b) { return ReadJpegWithStb(b); }
Image ReadGif(Bytes b) { return ReadGifWithStb(b); }
// Null makes DecodeImage decode to red-green-blue-alpha and swap the channels afterwards.
constexpr Image (*ReadPngInOrder)(Bytes, PixelOrder) = nullptr;
constexpr Image (*ReadJpegInOrder)(Bytes, PixelOrder) = nullptr;
#endif

// Of the encoders here, only this one passes the thread count on; the BMP and TGA ones ignore the
// options.
std::vector<uint8_t> EncodePng(const Image& picture, const EncodeOptions& options) {
    PngWriteOptions png;
    png.threads = options.threads;
    return WritePng(picture, png);
}
std::vector<uint8_t> EncodeBmp(const Image& picture, const EncodeOptions&) { return WriteBmp(picture); }
std::vector<uint8_t> EncodeTga(const Image& picture, const EncodeOptions&) { return WriteTga(picture); }

// Built on first use and kept until the program ends, so pointers and references to its entries
// stay valid. The rows are filled by position and must follow the order of Codec's fields. Adding
// a format means raising the array size and also naming it in CodecForBytes, or its bytes will
// never be recognised.
const std::array<Codec, 9>& Table() {
    static const std::array<Codec, 9> table{{
        {"PNG", {".png"}, &SniffPng, &PngInfo, &ReadPng, ReadPngInOrder, &EncodePng, true, true},
        {"JPEG", {".jpg", ".jpeg"}, &SniffJpeg, &JpegInfo, &ReadJpeg, ReadJpegInOrder, nullptr, false, true},
        {"BMP", {".bmp"}, &SniffBmp, &BmpInfo, &ReadBmp, nullptr, &EncodeBmp, true, true},
        {"TGA", {".tga"}, &SniffTga, &TgaInfo, &ReadTga, nullptr, &EncodeTga, true, true},
        {"GIF", {".gif"}, &SniffGif, &GifInfo, &ReadGif, nullptr, nullptr, false, true},
        {"PSD", {".psd"}, &SniffPsd, &PsdInfo, &ReadPsd, nullptr, nullptr, true, true},
        {"HDR", {".hdr"}, &SniffHdr, &RefuseHdrInfo, &RefuseHdr, nullptr, nullptr, false, false},
        {"PIC", {".pic"}, &SniffPic, &PicInfo, &ReadPic, nullptr, nullptr, true, true},
        {"PNM", {".pnm", ".ppm", ".pgm"}, &SniffPnm, &PnmInfo, &ReadPnm, nullptr, nullptr, false, true},
    }};
    return table;
}

// Compares the exact name, case included, and gives null when no entry has it.
const Codec* Named(std::string_view name) {
    for (const Codec& codec : Table()) {
        if (codec.name == name) return &codec;
    }
    return nullptr;
}

// The extension of the last component, lower case, with its dot; "" for none.
std::string Extension(std::string_view path) {
    // Looking only at the last component keeps a dot in a folder name from counting: "a.b/c" has
    // no extension. Both kinds of slash separate on every platform.
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot starts a hidden file's name, not an extension, so ".png" alone gives "".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot));
    // Only A to Z are changed, whatever the locale, so the bytes of other UTF-8 characters stay
    // intact.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return ext;
}

std::string ReadableNames() {
    std::string names;
    for (const Codec& codec : Table()) {
        // Skips HDR, the one entry with inDialog false, so messages do not offer it as readable.
        if (!codec.inDialog) continue;
        if (!names.empty()) names += ", ";
        names += codec.name;
    }
    return names;
}

// Empty input is refused first, to give it a message of its own instead of the one for unknown
// formats.
const Codec& Recognise(std::span<const uint8_t> bytes) {
    if (bytes.empty()) Refuse("empty file");
    const Codec* codec = CodecForBytes(bytes);
    if (codec == nullptr) Refuse("not a picture in a format this host reads (" + ReadableNames() + ")");
    return *codec;
}

// Keeps the error's kind, from which callers derive the exit code, and puts the path in front of
// its text.
[[noreturn]] void Rethrow(const std::string& utf8Path, const Error& error) {
    throw Error(error.Kind(), utf8Path + ": " + error.what());
}

}  // namespace

std::span<const Codec> Codecs() { return Table(); }

const Codec* CodecForBytes(std::span<const uint8_t> bytes) {
    // Formats with a signature first; TGA, which has none, last.
    for (const char* name : {"PNG", "JPEG", "GIF", "BMP", "PSD", "PIC", "PNM", "HDR", "TGA"}) {
        const Codec* codec = Named(name);
        if (codec->sniff(bytes)) return codec;
    }
    return nullptr;
}

// "Photo.JPEG" becomes ".jpeg" and finds the JPEG entry. The entry may be one the host cannot
// write, so callers that write go through CodecToWrite.
const Codec* CodecForName(std::string_view utf8Path) {
    const std::string ext = Extension(utf8Path);
    if (ext.empty()) return nullptr;
    for (const Codec& codec : Table()) {
        if (std::find(codec.extensions.begin(), codec.extensions.end(), ext) != codec.extensions.end()) return &codec;
    }
    return nullptr;
}

const Codec& CodecToWrite(std::string_view utf8Path) {
    const Codec* codec = CodecForName(utf8Path);
    const std::string path(utf8Path);
    if (codec == nullptr) {
        // Collects the extensions of the entries that have a writer, which gives ".png, .bmp,
        // .tga" for the message.
        std::string writable;
        for (const Codec& c : Table()) {
            if (c.write == nullptr) continue;
            for (std::string_view ext : c.extensions) writable += (writable.empty() ? "" : ", ") + std::string(ext);
        }
        const std::string ext = Extension(utf8Path);
        throw Error(ErrorKind::Output, path + ": " +
                                          (ext.empty() ? std::string("the name has no extension")
                                                       : "no format this host writes has the extension " + ext) +
                                          " (it writes " + writable + ")");
    }
    // The format is known but has no writer. carriesAlpha picks the reason: "a.psd" is told that
    // PSD is not written by this host, "a.gif" that GIF cannot carry the alpha channel.
    if (codec->write == nullptr) {
        throw Error(ErrorKind::Output, path + ": " + std::string(codec->name) +
                                          (codec->carriesAlpha ? " is not written by this host"
                                                               : " cannot carry the alpha channel"));
    }
    return *codec;
}

std::string DialogFilterDescription() { return "Image files (" + ReadableNames() + ")"; }

std::string DialogFilterPatterns() {
    std::string patterns;
    for (const Codec& codec : Table()) {
        if (!codec.inDialog) continue;
        // The first pattern starts with "*" and later ones with ";*", which gives
        // "*.png;*.jpg;*.jpeg" and so on with no separator at either end.
        for (std::string_view ext : codec.extensions) patterns += (patterns.empty() ? "*" : ";*") + std::string(ext);
    }
    return patterns;
}

// A name ending in .hdr has an entry but is not in the dialog, so it gives false.
bool IsReadableName(std::string_view utf8Path) {
    const Codec* codec = CodecForName(utf8Path);
    return codec != nullptr && codec->inDialog;
}

std::vector<uint8_t> ReadFileBytes(const std::string& utf8Path, uint64_t maxBytes) {
    return ReadDataFile(utf8Path, maxBytes);
}

ImageInfo DecodeImageInfo(std::span<const uint8_t> bytes) { return Recognise(bytes).readInfo(bytes); }

Image DecodeImage(std::span<const uint8_t> bytes, PixelOrder order) {
    const Codec& codec = Recognise(bytes);
    // The plain reader already gives this order. For the other one, a reader that decodes straight
    // into it is preferred, as it saves the second pass over the pixels that ToPixelOrder makes.
    if (order == PixelOrder::Rgba) return codec.read(bytes);
    if (codec.readInOrder != nullptr) return codec.readInOrder(bytes, order);
    Image picture = codec.read(bytes);
    ToPixelOrder(picture, order);
    return picture;
}

namespace {

// A file's bytes through a decoder; its refusals name the file.
template <typename Decode>
auto FromFile(const std::string& utf8Path, Decode decode) {
    // Reading stands outside the try block, so only the decoder's errors get the path added here.
    const std::vector<uint8_t> bytes = ReadFileBytes(utf8Path);
    try {
        return decode(std::span<const uint8_t>(bytes));
    } catch (const Error& error) {
        // Rethrow never returns, so no value is needed after the catch.
        Rethrow(utf8Path, error);
    }
}

}  // namespace

ImageInfo ReadImageInfo(const std::string& utf8Path) {
    return FromFile(utf8Path, [](std::span<const uint8_t> b) { return DecodeImageInfo(b); });
}

Image ReadImage(const std::string& utf8Path, PixelOrder order) {
    return FromFile(utf8Path, [order](std::span<const uint8_t> b) { return DecodeImage(b, order); });
}

std::vector<uint8_t> EncodeImage(std::string_view utf8PathForFormat, const Image& picture,
                                 const EncodeOptions& options) {
    // Called outside the try block because its messages already name the path, which Rethrow would
    // repeat. It returns only entries with a writer, so codec.write is not null below.
    const Codec& codec = CodecToWrite(utf8PathForFormat);
    try {
        return codec.write(picture, options);
    } catch (const Error& error) {
        Rethrow(std::string(utf8PathForFormat), error);
    }
}

void WriteImage(const std::string& utf8Path, const Image& picture, const EncodeOptions& options) {
    // Encoding finishes before the file is touched, so a picture that cannot be encoded leaves an
    // existing target as it was.
    const std::vector<uint8_t> bytes = EncodeImage(utf8Path, picture, options);
    WriteFileAtomically(utf8Path, bytes);
}

}  // namespace hostsim
