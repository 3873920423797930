/*
 * Wraps the throwing read, decode and write functions in ones that return true or false with a
 * reason. Each passes Forward a lambda that does the work, and Forward turns an exception into
 * text. *error is written only on failure, and an output is assigned only after the call producing
 * it has returned, so a throwing read leaves it as it was.
 */
#include "hostsim/media/image_file.h"

#include <exception>
#include <new>
#include <span>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "hostsim/core/error.h"
#include "hostsim/io/files.h"

namespace hostsim {
namespace {

// The reason without the file's name in front: these callers add it.
std::string Reason(const std::string& utf8Path, const Error& e) {
    const std::string text = e.what();
    // For "a.png", the message "a.png: no such file" becomes "no such file"; a message without
    // that prefix is kept whole.
    const std::string prefix = utf8Path + ": ";
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

template <typename Fn>
bool Forward(const std::string& utf8Path, std::string* error, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const Error& e) {
        if (error != nullptr) *error = Reason(utf8Path, e);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stay ahead of the general
        // one.
        if (error != nullptr) *error = "out of memory";
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
    }
    return false;
}

}  // namespace

bool ReadFileBytes(const std::string& utf8Path, std::vector<uint8_t>* bytes, std::string* error) {
    return Forward(utf8Path, error, [&] { *bytes = ReadFileBytes(utf8Path, kMaxImageFileBytes); });
}

bool ReadImageInfo(const std::string& utf8Path, ImageInfo* info, std::string* error) {
    return Forward(utf8Path, error, [&] { *info = ReadImageInfo(utf8Path); });
}

bool ReadImage(const std::string& utf8Path, Image* image, std::string* error) {
    return Forward(utf8Path, error, [&] { *image = ReadImage(utf8Path); });
}

bool DecodeImageInfo(const std::vector<uint8_t>& bytes, ImageInfo* info, std::string* error) {
    return Forward("", error, [&] { *info = DecodeImageInfo(std::span<const uint8_t>(bytes)); });
}

bool DecodeImage(const std::vector<uint8_t>& bytes, Image* image, std::string* error) {
    return Forward("", error, [&] { *image = DecodeImage(std::span<const uint8_t>(bytes)); });
}

bool WritePng(const std::string& utf8Path, uint32_t width, uint32_t height, const uint8_t* rgba, std::string* error) {
    return Forward(utf8Path, error, [&] {
        Image picture;
        picture.width = width;
        picture.height = height;
        // rgba must hold width * height * 4 bytes. When a test fails, the picture keeps its stated
        // size but has no pixels, and goes to the encoder like that.
        if (rgba != nullptr && width != 0 && height != 0 && width <= kMaxImageSide && height <= kMaxImageSide) {
            picture.rgba.assign(rgba, rgba + size_t{width} * height * 4);
        }
        WriteFileAtomically(utf8Path, codecs::WritePng(picture, codecs::PngWriteOptions{}));
    });
}

}  // namespace hostsim
