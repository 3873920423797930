/*
 * Provides the host's side of pixel worlds, media files and file registration, which a module
 * reaches through function tables filled by Install. MediaArea owns the pixels of each world in a
 * map keyed by serial number; the record a module holds carries a tag with that serial, through
 * which Find gets back to the pixels. The static callbacks find their Instance, journal the call,
 * consult the fault settings, then check the arguments and do the work, and the code they return
 * is also stored in the journal entry. The host-side functions make the input layer and the output
 * world and read the output back.
 */
#include "hostsim/media/media_area.h"

#include <algorithm>
#include <cstring>

#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/params/params_area.h"
#include "stb/stb_image_resize.h"

namespace hostsim {
namespace {

// The tag in the first host-reserved bytes of a world record.
constexpr uint32_t kWorldMagic = 0x646C5748;  // "HWld"
// Travels inside the world record itself, so a copy of the record still leads to the same store.
struct Tag {
    uint32_t magic;
    uint32_t format;
    uint64_t serial;
};
// TagOf and MakeWorld copy a whole Tag from and to these bytes; a larger Tag would run over the
// fields that follow.
static_assert(sizeof(Tag) <= sizeof(vk::EffectWorld::hostReserved0));

Tag TagOf(const vk::EffectWorld& world) {
    Tag tag{};
    std::memcpy(&tag, world.hostReserved0, sizeof tag);
    return tag;
}

// The value is packed as alpha, red, green, blue from the top byte down: opaque black is
// 0xFF000000.
std::string ArgColour(const vk::HostPixel* colour) {
    if (colour == nullptr) return "null";
    return ArgHex((uint32_t(colour->alpha) << 24) | (uint32_t(colour->red) << 16) | (uint32_t(colour->green) << 8) |
                  colour->blue);
}

// A rectangle clipped to 0..width, 0..height; empty when nothing is left.
vk::Rect Clip(const vk::Rect& r, int32_t width, int32_t height) {
    // With a width of 100, a rectangle from 120 to 150 first becomes 120 to 100, then 120 to 120.
    // The left edge may thus lie outside the world, but a loop from left to right does not run.
    vk::Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// The four bytes of a pixel in the other layout: argb and bgra are each
// other's byte reversal.
void SwapLayout(uint8_t* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Once a call is recorded, each return goes through here, so the journal holds the same code the
// module receives.
int32_t Answer(Instance& instance, size_t entry, int32_t code) {
    instance.journal().SetResult(entry, code);
    return code;
}

}  // namespace

MediaArea::MediaArea(Instance& owner) : owner_(owner) {}
MediaArea::~MediaArea() = default;

// The broker is given the addresses of member tables, so their functions are set before they are
// offered.
void MediaArea::Install(vk::UtilCallbacks& util) {
    util.newWorld = &MediaArea::NewWorld;
    util.disposeWorld = &MediaArea::DisposeWorld;
    util.fillWorld = &MediaArea::FillWorld;
    util.copyWorld = &MediaArea::CopyWorld;
    pixelFormatSuite_.addPixelFormat = &MediaArea::AddPixelFormat;
    pixelFormatSuite_.clearPixelFormats = &MediaArea::ClearPixelFormats;
    pixelFormatSuite_.getWorldPixelFormat = &MediaArea::GetWorldPixelFormat;
    mediaSuite_.renderFileToWorld = &MediaArea::RenderFileToWorld;
    mediaSuite_.getFileFrameInfo = &MediaArea::GetFileFrameInfo;
    registrationSuite_.registerFile = &MediaArea::RegisterFileService;
    registrationSuite_.getRegisteredPath = &MediaArea::GetRegisteredPath;
    owner_.broker().Offer(vk::kPixelFormatSuiteName, vk::kPixelFormatSuiteVersion, &pixelFormatSuite_);
    owner_.broker().Offer(vk::kMediaRenderingSuiteName, vk::kMediaRenderingSuiteVersion, &mediaSuite_);
    owner_.broker().Offer(vk::kFileRegistrationSuiteName, vk::kFileRegistrationSuiteVersion, &registrationSuite_);
}

// --- worlds ---------------------------------------------------------------------

MediaArea::Store* MediaArea::Find(const vk::EffectWorld* world) {
    // A record counts as this host's only if its magic, serial and data pointer all agree with a
    // live store. A zeroed record fails on the magic, a disposed one on the serial because serials
    // are not reused, and one whose data pointer was changed on the comparison.
    if (world == nullptr) return nullptr;
    const Tag tag = TagOf(*world);
    if (tag.magic != kWorldMagic) return nullptr;
    auto it = worlds_.find(tag.serial);
    if (it == worlds_.end() || it->second.pixels.data() != world->data) return nullptr;
    return &it->second;
}

// A world whose pixels are about to be read or written: its record must not
// state rows beyond the pixels the host holds for it.
MediaArea::Store* MediaArea::FindPixels(const vk::EffectWorld* world) {
    Store* store = Find(world);
    // Negative values must go first: the unsigned conversions below would turn them into huge
    // sizes.
    if (store == nullptr || world->width < 0 || world->height < 0 || world->rowbytes < 0) return nullptr;
    // An empty world has no rows to check, and a height of 0 would make height - 1 negative in the
    // sum below.
    if (world->width == 0 || world->height == 0) return store;
    const uint64_t rowBytes = uint64_t(world->width) * 4;
    // The last row needs only its pixels, not a full stride. A world made 10 x 3 holds 120 bytes,
    // and 2 * 40 + 40 = 120 passes; a record changed to height 4 needs 160 and is refused.
    if (uint64_t(world->rowbytes) < rowBytes ||
        uint64_t(world->height - 1) * uint64_t(world->rowbytes) + rowBytes > store->pixels.size()) {
        return nullptr;
    }
    return store;
}

// Gives the record a new store of zeroed pixels, which is transparent black in either layout. An
// empty world still gets 4 bytes, so its data pointer is not null. A world already in the record
// is not released, which is why the host-side callers use Drop first.
void MediaArea::MakeWorld(uint32_t width, uint32_t height, uint32_t format, bool moduleMade, vk::EffectWorld* world) {
    const uint64_t serial = nextSerial_++;
    Store& store = worlds_[serial];
    // Sizes are checked by the callers: at most kMaxWorldSide a side.
    store.pixels.assign(std::max<size_t>(size_t{4} * width * height, 4), 0);
    // Later calls take the format from the store, so nothing a module writes into its record
    // changes the layout used for its pixels.
    store.format = format;
    store.moduleMade = moduleMade;
    std::memset(world, 0, sizeof *world);
    const Tag tag{kWorldMagic, format, serial};
    std::memcpy(world->hostReserved0, &tag, sizeof tag);
    // The record points into the vector, so store.pixels must not be resized from here on: the
    // pointer would dangle and Find would reject the world.
    world->data = store.pixels.data();
    world->rowbytes = static_cast<int32_t>(width * 4);
    world->width = static_cast<int32_t>(width);
    world->height = static_cast<int32_t>(height);
    world->parNum = 1;
    world->parDen = 1;
}

// Does nothing for a record Find does not recognise, so it can be called on one that never held a
// world. The record is not cleared; its data pointer must not be used afterwards.
void MediaArea::Drop(const vk::EffectWorld& world) {
    if (Find(&world) != nullptr) worlds_.erase(TagOf(world).serial);
}

// Counts the live stores themselves. The host's own layer and output are left out, since they are
// made with moduleMade false.
int64_t MediaArea::ModuleWorlds() const {
    return std::count_if(worlds_.begin(), worlds_.end(), [](const auto& w) { return w.second.moduleMade; });
}

int32_t MediaArea::NewWorld(vk::EffectRef ref, int32_t width, int32_t height, uint32_t flags, vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "NewWorld");
    const size_t entry =
        instance.journal().Record("NewWorld", {ArgInt(width), ArgInt(height), ArgHex(flags), ArgPtr(world)});
    // The size the fault check is told, multiplied in 64 bits; it is 0 when either side is zero or
    // negative.
    const uint64_t bytes = (width > 0 && height > 0) ? uint64_t(width) * uint64_t(height) * 4 : 0;
    if (auto code = instance.faults().Check("NewWorld", bytes)) return Answer(instance, entry, *code);
    // Zero is an allowed width or height; only negative ones are refused.
    if (world == nullptr || width < 0 || height < 0) return Answer(instance, entry, kErrBadWorld);
    // Keeps the limit MakeWorld relies on. Too large a world is answered as lack of memory, not as
    // a bad world.
    if (uint32_t(width) > kMaxWorldSide || uint32_t(height) > kMaxWorldSide) {
        return Answer(instance, entry, vk::kErrOutOfMemory);
    }
    instance.media().MakeWorld(uint32_t(width), uint32_t(height), kFormatArgb, true, world);
    // Goes up only once the world exists; DisposeWorld takes it down again.
    ++instance.balance().worlds;
    return Answer(instance, entry, 0);
}

int32_t MediaArea::DisposeWorld(vk::EffectRef ref, vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "DisposeWorld");
    const size_t entry = instance.journal().Record("DisposeWorld", {ArgPtr(world)});
    // A failure made to happen here is reported, but the world still goes:
    // the module does not look at the result and has no way to retry.
    const std::optional<int32_t> fault = instance.faults().Check("DisposeWorld");
    MediaArea& self = instance.media();
    Store* store = self.Find(world);
    // The module may dispose only of worlds it got from NewWorld. The host's layer or output, an
    // unknown record or a second disposal of the same world counts as misuse and leaves the
    // balance of worlds alone.
    if (store == nullptr || !store->moduleMade) {
        ++instance.balance().misuse;
        return Answer(instance, entry, kErrBadWorld);
    }
    self.Drop(*world);
    --instance.balance().worlds;
    return Answer(instance, entry, fault.value_or(0));
}

int32_t MediaArea::FillWorld(vk::EffectRef ref, const vk::HostPixel* colour, const vk::Rect* rect,
                             vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "FillWorld");
    const size_t entry =
        instance.journal().Record("FillWorld", {ArgColour(colour), ArgRect(rect), ArgPtr(world)});
    if (auto code = instance.faults().Check("FillWorld")) return Answer(instance, entry, *code);
    MediaArea& self = instance.media();
    Store* store = self.FindPixels(world);
    if (store == nullptr || colour == nullptr) return Answer(instance, entry, kErrBadWorld);
    // Noted only when the call passes the host's own output record, by address, with no rectangle.
    // A copy of that record, or a rectangle covering the whole world, does not set it.
    if (world == &self.output_ && rect == nullptr && colour->alpha == 255 && colour->red == 0 && colour->green == 0 &&
        colour->blue == 0) {
        self.seen_.outputOpaqueBlack = true;
    }
    uint8_t pixel[4] = {colour->alpha, colour->red, colour->green, colour->blue};
    // The pixel is built alpha first and reversed for the other layout: opaque red 255,255,0,0
    // becomes 0,0,255,255 in BGRA.
    if (store->format != kFormatArgb) SwapLayout(pixel);
    const vk::Rect area = Clip(rect != nullptr ? *rect : vk::Rect{0, 0, world->width, world->height}, world->width,
                               world->height);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        // The offset is computed in ptrdiff_t, as row times stride could exceed 32 bits.
        uint8_t* row = world->data + ptrdiff_t{y} * world->rowbytes;
        for (int32_t x = area.left; x < area.right; ++x) std::memcpy(row + ptrdiff_t{x} * 4, pixel, 4);
    }
    return Answer(instance, entry, 0);
}

int32_t MediaArea::CopyWorld(vk::EffectRef ref, vk::EffectWorld* source, vk::EffectWorld* destination,
                             const vk::Rect* sourceRect, const vk::Rect* destinationRect) {
    Instance& instance = InstanceOf(ref, "CopyWorld");
    const size_t entry = instance.journal().Record(
        "CopyWorld", {ArgPtr(source), ArgPtr(destination), ArgRect(sourceRect), ArgRect(destinationRect)});
    if (auto code = instance.faults().Check("CopyWorld")) return Answer(instance, entry, *code);
    MediaArea& self = instance.media();
    // Both records are checked against their stores before either one's size is used as a default
    // rectangle.
    Store* from = self.FindPixels(source);
    Store* to = self.FindPixels(destination);
    if (from == nullptr || to == nullptr) return Answer(instance, entry, kErrBadWorld);
    const vk::Rect s = sourceRect != nullptr ? *sourceRect : vk::Rect{0, 0, source->width, source->height};
    const vk::Rect d =
        destinationRect != nullptr ? *destinationRect : vk::Rect{0, 0, destination->width, destination->height};
    // The source rectangle must lie in its world; the destination is clipped.
    if (s.left < 0 || s.top < 0 || s.right > source->width || s.bottom > source->height || s.right < s.left ||
        s.bottom < s.top || d.right < d.left || d.bottom < d.top) {
        return Answer(instance, entry, kErrBadWorld);
    }
    // Subtracted in 64 bits because the destination rectangle is not clipped yet and its edges may
    // lie at opposite ends of the int32_t range.
    const int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
    const vk::Rect visible = Clip(d, destination->width, destination->height);
    // Having nothing to draw is a success, and returning here keeps empty sizes away from the
    // allocation and the resize.
    if (s.right == s.left || s.bottom == s.top || visible.right == visible.left || visible.bottom == visible.top) {
        return Answer(instance, entry, 0);
    }
    // The whole destination rectangle is scaled, hidden parts included, so its size needs a limit
    // of its own even when little of it is visible.
    if (dw > kMaxWorldSide * 4 || dh > kMaxWorldSide * 4) return Answer(instance, entry, kErrBadWorld);

    // Scaling to the full rectangle first keeps the scale right when part of it is cut off. The
    // separate buffer also means the source is fully read before the destination is written, so
    // both may be the same world.
    std::vector<uint8_t> scaled(size_t(dw) * size_t(dh) * 4);
    // Points at the rectangle's first pixel; passing the world's own stride to the resize lets the
    // rectangle be read in place.
    const uint8_t* origin = source->data + ptrdiff_t{s.top} * source->rowbytes + ptrdiff_t{s.left} * 4;
    if (!stbir_resize_uint8(origin, s.right - s.left, s.bottom - s.top, source->rowbytes, scaled.data(), int(dw),
                            int(dh), int(dw * 4), 4)) {
        return Answer(instance, entry, kErrBadWorld);
    }
    // The resize treats the four channels alike, so the byte order can wait until the pixels are
    // in the destination.
    const bool swap = from->format != to->format;
    for (int32_t y = visible.top; y < visible.bottom; ++y) {
        // For a destination from -50 to 50, the scaled picture is 100 wide and visible.left -
        // d.left is 50, so its columns 50 to 99 land in world columns 0 to 49.
        const uint8_t* in = scaled.data() + (size_t(y - d.top) * size_t(dw) + size_t(visible.left - d.left)) * 4;
        uint8_t* out = destination->data + ptrdiff_t{y} * destination->rowbytes + ptrdiff_t{visible.left} * 4;
        const size_t count = size_t(visible.right - visible.left);
        std::memcpy(out, in, count * 4);
        if (swap) {
            for (size_t x = 0; x < count; ++x) SwapLayout(out + x * 4);
        }
    }
    return Answer(instance, entry, 0);
}

// --- host side --------------------------------------------------------------------

void MediaArea::MakeLayer(uint32_t width, uint32_t height, const uint8_t* bgra) {
    vk::EffectWorld& layer = owner_.params().Value(vk::kParamInput).u.layer;
    // Must precede MakeWorld, which overwrites the tag needed to find the old store.
    Drop(layer);
    MakeWorld(width, height, vk::kPixelFormatBgra, false, &layer);
    // bgra must be tightly packed, 4 * width * height bytes. Without it the layer stays
    // transparent black.
    if (bgra != nullptr) std::memcpy(layer.data, bgra, size_t{4} * width * height);
}

void MediaArea::MakeLayer(const Image& picture, vk::Rational downsampleX, vk::Rational downsampleY) {
    // Only a ratio below 1 shrinks: 1081 at 1/2 gives 540, rounded down, and never less than 1. A
    // ratio with a zero part, or of 1 or more, leaves the size as it is.
    auto scaledSize = [](uint32_t size, vk::Rational ratio) {
        if (ratio.den == 0 || ratio.num == 0 || ratio.num >= ratio.den) return size;
        return std::max<uint32_t>(1, uint32_t(uint64_t{size} * ratio.num / ratio.den));
    };
    const uint32_t w = scaledSize(picture.width, downsampleX);
    const uint32_t h = scaledSize(picture.height, downsampleY);
    std::vector<uint8_t> pixels(size_t{4} * w * h);
    if (w == picture.width && h == picture.height) {
        pixels = picture.rgba;
    } else {
        // A stride of 0 tells stb that the rows are tightly packed, as they are in both buffers.
        stbir_resize_uint8(picture.rgba.data(), int(picture.width), int(picture.height), 0, pixels.data(), int(w),
                           int(h), 0, 4);
    }
    for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // RGBA -> BGRA
    MakeLayer(w, h, pixels.data());
    // The module is told the ratios as they were passed in, even where scaledSize left a side
    // unchanged.
    owner_.In().downsampleX = downsampleX;
    owner_.In().downsampleY = downsampleY;
}

const vk::EffectWorld& MediaArea::Layer() const { return owner_.params().Value(vk::kParamInput).u.layer; }

// Returns the same member each time, with new pixels. FillWorld and GetWorldPixelFormat recognise
// the output by this address, so the module has to be given this record and not a copy.
vk::EffectWorld& MediaArea::MakeOutput(uint32_t width, uint32_t height) {
    Drop(output_);
    MakeWorld(width, height, vk::kPixelFormatBgra, false, &output_);
    return output_;
}

// Copies row by row, leaving out anything between the end of a row's pixels and the next row, so
// the result is packed BGRA with row 0 first.
std::vector<uint8_t> MediaArea::OutputPixels() const {
    std::vector<uint8_t> pixels(size_t{4} * uint32_t(output_.width) * uint32_t(output_.height));
    for (int32_t y = 0; y < output_.height; ++y) {
        std::memcpy(pixels.data() + size_t(y) * size_t(output_.width) * 4,
                    output_.data + ptrdiff_t{y} * output_.rowbytes, size_t(output_.width) * 4);
    }
    return pixels;
}

// Gives the path as it was stored, whatever unterminatedRegistration makes GetRegisteredPath
// answer.
std::optional<std::string> MediaArea::RegisteredPath(const std::string& key) const {
    auto it = registrations_.find(key);
    if (it == registrations_.end()) return std::nullopt;
    return it->second;
}

// --- the media rendering suite --------------------------------------------------------

int32_t MediaArea::GetFileFrameInfo(vk::EffectRef ref, const char* path, uint32_t* width, uint32_t* height,
                                    uint32_t* parNum, uint32_t* parDen) {
    Instance& instance = InstanceOf(ref, "GetFileFrameInfo");
    const size_t entry = instance.journal().Record("GetFileFrameInfo", {ArgText(path)});
    if (auto code = instance.faults().Check("GetFileFrameInfo")) return Answer(instance, entry, *code);
    ImageInfo info;
    std::string error;
    if (path == nullptr || !ReadImageInfo(path, &info, &error)) {
        // The module sees only kErrMediaFile; the reason is kept here for the host.
        instance.media().seen_.decodeError = path == nullptr ? "no path" : error;
        return Answer(instance, entry, kErrMediaFile);
    }
    *width = info.width;
    *height = info.height;
    *parNum = info.parNum;
    *parDen = info.parDen;
    return Answer(instance, entry, 0);
}

int32_t MediaArea::RenderFileToWorld(vk::EffectRef ref, const char* path, const int32_t* selection,
                                     vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "RenderFileToWorld");
    // The selection goes into the journal only and has no effect on what is decoded.
    const std::string chosen =
        selection != nullptr ? "(" + ArgInt(selection[0]) + "," + ArgInt(selection[1]) + ")" : "null";
    // The world's pixel aspect ratio as the module left it before the call.
    const std::string aspect =
        world != nullptr ? std::to_string(world->parNum) + "/" + std::to_string(world->parDen) : "null";
    const size_t entry =
        instance.journal().Record("RenderFileToWorld", {ArgText(path), chosen, ArgPtr(world), aspect});
    if (auto code = instance.faults().Check("RenderFileToWorld")) return Answer(instance, entry, *code);
    Store* store = instance.media().FindPixels(world);
    // The loop below writes alpha first, so a world in another layout is refused.
    if (store == nullptr || store->format != kFormatArgb) return Answer(instance, entry, kErrBadWorld);
    Image picture;
    std::string error;
    if (path == nullptr || !ReadImage(path, &picture, &error)) {
        instance.media().seen_.decodeError = path == nullptr ? "no path" : error;
        return Answer(instance, entry, kErrMediaFile);
    }
    // Nothing is scaled here: the world must have exactly the picture's size, which also keeps the
    // writes below inside it. The comparison is made in 64 bits because one side is signed and the
    // other is not.
    if (int64_t{world->width} != picture.width || int64_t{world->height} != picture.height) {
        instance.media().seen_.decodeError = "its size differs from the one the host stated";
        return Answer(instance, entry, kErrBadWorld);
    }
    // Only complete decodes of the right size are counted, and a success clears the reason left by
    // an earlier failure.
    ++instance.media().seen_.decodes;
    instance.media().seen_.decodeError.clear();
    // Alpha first, and the picture's last row first: the module pairs output
    // row y with world row (height - 1 - y), so the key comes out upright.
    const size_t w = picture.width;
    for (size_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.rgba.data() + y * w * 4;
        // In a picture of 3 rows, row 0 goes to world row 2 and row 2 to world row 0.
        uint8_t* out = world->data + ptrdiff_t(picture.height - 1 - y) * world->rowbytes;
        for (size_t x = 0; x < w; ++x, in += 4, out += 4) {
            // From RGBA to ARGB: 10,20,30,255 is written as 255,10,20,30.
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
    }
    return Answer(instance, entry, 0);
}

// --- the pixel format suite ---------------------------------------------------------

int32_t MediaArea::AddPixelFormat(vk::EffectRef ref, uint32_t format) {
    Instance& instance = InstanceOf(ref, "AddPixelFormat");
    const size_t entry = instance.journal().Record("AddPixelFormat", {ArgHex(format)});
    if (auto code = instance.faults().Check("AddPixelFormat")) return Answer(instance, entry, *code);
    // Formats are kept in the order they were added, and one added twice is listed twice, until
    // ClearPixelFormats empties the list.
    instance.media().formats_.push_back(format);
    return Answer(instance, entry, 0);
}

int32_t MediaArea::ClearPixelFormats(vk::EffectRef ref) {
    Instance& instance = InstanceOf(ref, "ClearPixelFormats");
    const size_t entry = instance.journal().Record("ClearPixelFormats", {});
    if (auto code = instance.faults().Check("ClearPixelFormats")) return Answer(instance, entry, *code);
    instance.media().formats_.clear();
    return Answer(instance, entry, 0);
}

int32_t MediaArea::GetWorldPixelFormat(const vk::EffectWorld* world, uint32_t* format) {
    // This callback gets no effect reference, so it depends on an instance being current during
    // the call.
    Instance& instance = RequireCurrent("GetWorldPixelFormat");
    // The value the module put in *format before the call, as well.
    const size_t entry = instance.journal().Record(
        "GetWorldPixelFormat", {ArgPtr(world), format != nullptr ? ArgHex(*format) : std::string("null")});
    if (auto code = instance.faults().Check("GetWorldPixelFormat")) return Answer(instance, entry, *code);
    MediaArea& self = instance.media();
    // Find is enough because no pixels are touched. An outputFormatOverride changes only the
    // answer given for the output record itself; the store keeps its real format, and fills and
    // copies go by that.
    Store* store = self.Find(world);
    if (store == nullptr || format == nullptr) return Answer(instance, entry, kErrBadWorld);
    *format = (world == &self.output_ && self.outputFormatOverride) ? *self.outputFormatOverride : store->format;
    return Answer(instance, entry, 0);
}

// --- the file registration suite ------------------------------------------------------

int32_t MediaArea::RegisterFileService(vk::EffectRef ref, vk::BasicSuite* basic, const char* key, const char* path,
                                       uint64_t zero64, int32_t zero1, int32_t zero2) {
    Instance& instance = InstanceOf(ref, "RegisterFile");
    const size_t entry = instance.journal().Record(
        "RegisterFile", {ArgText(key), ArgText(path), ArgInt(int64_t(zero64)), ArgInt(zero1), ArgInt(zero2)});
    if (auto code = instance.faults().Check("RegisterFile")) return Answer(instance, entry, *code);
    // The registration is found through the caller's BasicSuite: it must be the one this host handed out.
    if (basic == nullptr || basic != instance.In().basicSuite || key == nullptr || path == nullptr) {
        return Answer(instance, entry, kErrNotRegistered);
    }
    // Registering a key again replaces its path. Both strings are copied, so the caller's buffers
    // need not outlive the call.
    instance.media().registrations_[key] = path;
    return Answer(instance, entry, 0);
}

int32_t MediaArea::GetRegisteredPath(vk::EffectRef ref, vk::BasicSuite* basic, const char* key, char* buffer,
                                     int32_t size) {
    Instance& instance = InstanceOf(ref, "GetRegisteredPath");
    const size_t entry = instance.journal().Record("GetRegisteredPath", {ArgText(key), ArgInt(size)});
    if (auto code = instance.faults().Check("GetRegisteredPath")) return Answer(instance, entry, *code);
    MediaArea& self = instance.media();
    // Refusing sizes of zero or less here makes the conversions to size_t below well defined.
    if (basic == nullptr || basic != instance.In().basicSuite || key == nullptr || buffer == nullptr || size <= 0) {
        return Answer(instance, entry, kErrNotRegistered);
    }
    auto it = self.registrations_.find(key);
    if (it == self.registrations_.end()) return Answer(instance, entry, kErrNotRegistered);
    // In this mode a registered key is answered with success and a buffer full of 'x' without a
    // terminator, so the module meets a text that does not end within its buffer.
    if (self.unterminatedRegistration) {
        std::memset(buffer, 'x', size_t(size));
        return Answer(instance, entry, 0);
    }
    // All or nothing: a path of 10 characters needs a size of 11 for its terminator, and with 10
    // the call fails and leaves the buffer untouched.
    if (it->second.size() + 1 > size_t(size)) return Answer(instance, entry, kErrNotRegistered);
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return Answer(instance, entry, 0);
}

}  // namespace hostsim
