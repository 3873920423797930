/*
 * Owns or borrows the pixel rows behind world records and carries out the module's operations on
 * them. Each record gets a tag with a serial number, which leads back to a Store in worlds_; the
 * record itself lies where the module can change it, so the services check it against the Store
 * before they touch pixels. Layer, output and module worlds share that map and differ by the
 * moduleMade and borrowed flags. Borrowed rows must be let go with DropBorrowed before their owner
 * frees them.
 */
#include "hostsim/services/worlds.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "hostsim/codecs/pixel_order.h"
#include "hostsim/core/current.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/services/media_rendering.h"
#include "hostsim/services/parameters.h"
#include "stb/stb_image_resize.h"

namespace hostsim {
namespace {

// The tag in the first host-reserved bytes of a world record.
constexpr uint32_t kWorldMagic = 0x646C5748;  // "HWld"
struct Tag {
    uint32_t magic;
    uint32_t format;
    uint64_t serial;
};
// The tag is copied into the reserved bytes whole, so it must fit there.
static_assert(sizeof(Tag) <= sizeof(vk::EffectWorld::hostReserved0));

Tag TagOf(const vk::EffectWorld& world) {
    Tag tag{};
    std::memcpy(&tag, world.hostReserved0, sizeof tag);
    return tag;
}

// A fresh record for a store's rows, tagged with its serial; square pixels.
void Describe(uint64_t serial, const Worlds::Store& store, uint32_t width, uint32_t height, size_t rowBytes,
              vk::EffectWorld* world) {
    // Clears the old tag and any fields not set below, so nothing of an earlier world remains in
    // the record.
    std::memset(world, 0, sizeof *world);
    const Tag tag{kWorldMagic, store.format, serial};
    std::memcpy(world->hostReserved0, &tag, sizeof tag);
    world->data = store.data;
    world->rowbytes = static_cast<int32_t>(rowBytes);
    world->width = static_cast<int32_t>(width);
    world->height = static_cast<int32_t>(height);
    world->parNum = 1;
    world->parDen = 1;
}

std::string ArgColour(const vk::HostPixel* colour) {
    if (colour == nullptr) return "null";
    // Packs as alpha, red, green, blue from the top: 255, 16, 32, 48 becomes FF102030.
    return ArgHex((uint32_t(colour->alpha) << 24) | (uint32_t(colour->red) << 16) | (uint32_t(colour->green) << 8) |
                  colour->blue);
}

// A rectangle clipped to 0..width, 0..height; empty when nothing is left.
vk::Rect Clip(const vk::Rect& r, int32_t width, int32_t height) {
    vk::Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
    // A rectangle wholly outside ends up reversed: left 12, right 20 in a width of 8 gives 12 and
    // 8. Raising right to 12 makes it empty, so loops and width sums need no extra test.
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

}  // namespace

Worlds::Worlds(Instance& owner) : owner_(owner) {}
Worlds::~Worlds() = default;

void Worlds::Install(vk::UtilCallbacks& util) {
    util.newWorld = &Worlds::NewWorld;
    util.disposeWorld = &Worlds::DisposeWorld;
    util.fillWorld = &Worlds::FillWorld;
    util.copyWorld = &Worlds::CopyWorld;
}

Worlds::Store* Worlds::Find(const vk::EffectWorld* world) {
    if (world == nullptr) return nullptr;
    const Tag tag = TagOf(*world);
    if (tag.magic != kWorldMagic) return nullptr;
    auto it = worlds_.find(tag.serial);
    // Serials are not reused, so a record kept after its world was dropped finds nothing. A plain
    // copy of a live record does find the store, since only the tag and the data pointer are
    // compared.
    if (it == worlds_.end() || it->second.data != world->data) return nullptr;
    return &it->second;
}

// A world whose pixels are about to be read or written: its record must not
// state rows beyond the pixels the host holds for it.
Worlds::Store* Worlds::FindPixels(const vk::EffectWorld* world) {
    Store* store = Find(world);
    if (store == nullptr || world->width < 0 || world->height < 0 || world->rowbytes < 0) return nullptr;
    // An empty world has no pixels to reach, and returning here keeps height - 1 below from going
    // negative.
    if (world->width == 0 || world->height == 0) return store;
    const uint64_t rowBytes = uint64_t(world->width) * 4;
    // The last row needs only its pixels, not a full rowbytes. For a world of 10 by 3 with
    // rowbytes 40 that is 2 * 40 + 40 = 120 bytes, just what the store holds; a record changed to
    // height 4 would need 160 and is refused.
    if (uint64_t(world->rowbytes) < rowBytes ||
        uint64_t(world->height - 1) * uint64_t(world->rowbytes) + rowBytes > store->size) {
        return nullptr;
    }
    return store;
}

void Worlds::MakeWorld(uint32_t width, uint32_t height, uint32_t format, bool moduleMade, vk::EffectWorld* world) {
    const uint64_t serial = nextSerial_++;
    // References into a std::map survive later insertions, so the store stays in place until it is
    // erased.
    Store& store = worlds_[serial];
    // Sizes are checked by the callers: at most kMaxWorldSide a side.
    const size_t bytes = std::max<size_t>(size_t{4} * width * height, 4);
    // The module makes a matte world every frame: the buffer of the last one
    // it gave back serves again, instead of fresh pages faulted in each time.
    if (moduleMade && spare_.capacity() >= bytes) store.pixels = std::move(spare_);
    // Zeroes a reused buffer too, and sets the size to this world's bytes even where the capacity
    // is larger; FindPixels checks against that size. The data pointer is taken afterwards because
    // assign may reallocate.
    store.pixels.assign(bytes, 0);
    store.data = store.pixels.data();
    store.size = store.pixels.size();
    store.format = format;
    store.moduleMade = moduleMade;
    Describe(serial, store, width, height, size_t{4} * width, world);
}

void Worlds::Borrow(uint32_t width, uint32_t height, uint8_t* rows, size_t rowBytes, vk::EffectWorld* world) {
    const uint64_t serial = nextSerial_++;
    Store& store = worlds_[serial];
    store.data = rows;
    // Padding after the last row is not counted, as the caller may not own it: 10 by 3 with
    // rowBytes 64 gives 2 * 64 + 40 = 168.
    store.size = height == 0 ? 0 : size_t(height - 1) * rowBytes + size_t{4} * width;
    store.format = vk::kPixelFormatBgra;
    store.borrowed = true;
    Describe(serial, store, width, height, rowBytes, world);
}

void Worlds::Drop(const vk::EffectWorld& world) {
    Store* store = Find(&world);
    // A record without a store, such as a zeroed one before its first use, is left alone, so
    // callers can drop before each replacement.
    if (store == nullptr) return;
    // Only a larger buffer replaces the spare one; a smaller one is freed with its store. The
    // record is not cleared, but its serial no longer leads anywhere.
    if (store->moduleMade && store->pixels.capacity() > spare_.capacity()) spare_ = std::move(store->pixels);
    worlds_.erase(TagOf(world).serial);
}

int64_t Worlds::ModuleWorlds() const {
    return std::count_if(worlds_.begin(), worlds_.end(), [](const auto& w) { return w.second.moduleMade; });
}

int32_t Worlds::NewWorld(vk::EffectRef ref, int32_t width, int32_t height, uint32_t flags, vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "NewWorld");
    // Worked out before the sizes are checked, hence in 64 bits: even two sides of 2^31 - 1 times
    // 4 stay below 2^64.
    const uint64_t bytes = (width > 0 && height > 0) ? uint64_t(width) * uint64_t(height) * 4 : 0;
    return Serve(instance, "NewWorld", [&] { return Args{ArgInt(width), ArgInt(height), ArgHex(flags), ArgPtr(world)}; }, bytes, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        // A zero side is allowed and gives an empty world with a valid data pointer, since
        // MakeWorld allocates at least 4 bytes.
        if (world == nullptr || width < 0 || height < 0) return kErrBadWorld;
        if (uint32_t(width) > kMaxWorldSide || uint32_t(height) > kMaxWorldSide) {
            return vk::kErrOutOfMemory;
        }
        instance.worlds().MakeWorld(uint32_t(width), uint32_t(height), kFormatArgb, true, world);
        ++instance.balance().worlds;
        return 0;
    });
}

int32_t Worlds::DisposeWorld(vk::EffectRef ref, vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "DisposeWorld");
    return Serve(instance, "DisposeWorld", [&] { return Args{ArgPtr(world)}; }, [&](ServiceCall& call) -> int32_t {
        // A failure made to happen here is reported, but the world still goes:
        // the module does not look at the result and has no way to retry.
        const std::optional<int32_t> fault = call.Fault();
        Worlds& self = instance.worlds();
        Store* store = self.Find(world);
        // The layer and the output have stores too, but belong to the host, so the module cannot
        // dispose of them. This refusal takes precedence over a forced failure code.
        if (store == nullptr || !store->moduleMade) {
            ++instance.balance().misuse;
            return kErrBadWorld;
        }
        self.Drop(*world);
        --instance.balance().worlds;
        return fault.value_or(0);
    });
}

int32_t Worlds::FillWorld(vk::EffectRef ref, const vk::HostPixel* colour, const vk::Rect* rect,
                             vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "FillWorld");
    return Serve(instance, "FillWorld", [&] { return Args{ArgColour(colour), ArgRect(rect), ArgPtr(world)}; }, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        Worlds& self = instance.worlds();
        Store* store = self.FindPixels(world);
        if (store == nullptr || colour == nullptr) return kErrBadWorld;
        // Only a fill of the whole output through its own record counts here: a rectangle, even
        // one covering everything, or a copy of the record does not.
        if (world == &self.output_ && rect == nullptr && colour->alpha == 255 && colour->red == 0 && colour->green == 0 &&
            colour->blue == 0) {
            instance.media().NoteOutputOpaqueBlack();
        }
        uint8_t pixel[4] = {colour->alpha, colour->red, colour->green, colour->blue};
        // The colour is laid out alpha first, then reversed for BGRA: 255, 16, 32, 48 becomes 48,
        // 32, 16, 255.
        if (store->format != kFormatArgb) SwapLayout(pixel);
        // A rectangle outside the world leaves nothing to fill and still succeeds.
        const vk::Rect area = Clip(rect != nullptr ? *rect : vk::Rect{0, 0, world->width, world->height}, world->width,
                                   world->height);
        for (int32_t y = area.top; y < area.bottom; ++y) {
            uint8_t* row = world->data + ptrdiff_t{y} * world->rowbytes;
            for (int32_t x = area.left; x < area.right; ++x) std::memcpy(row + ptrdiff_t{x} * 4, pixel, 4);
        }
        return 0;
    });
}

int32_t Worlds::CopyWorld(vk::EffectRef ref, vk::EffectWorld* source, vk::EffectWorld* destination,
                             const vk::Rect* sourceRect, const vk::Rect* destinationRect) {
    Instance& instance = InstanceOf(ref, "CopyWorld");
    return Serve(instance, "CopyWorld", [&] { return Args{ArgPtr(source), ArgPtr(destination), ArgRect(sourceRect), ArgRect(destinationRect)}; }, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        Worlds& self = instance.worlds();
        Store* from = self.FindPixels(source);
        Store* to = self.FindPixels(destination);
        if (from == nullptr || to == nullptr) return kErrBadWorld;
        const vk::Rect s = sourceRect != nullptr ? *sourceRect : vk::Rect{0, 0, source->width, source->height};
        const vk::Rect d =
            destinationRect != nullptr ? *destinationRect : vk::Rect{0, 0, destination->width, destination->height};
        // The source rectangle must lie in its world; the destination is clipped.
        if (s.left < 0 || s.top < 0 || s.right > source->width || s.bottom > source->height || s.right < s.left ||
            s.bottom < s.top || d.right < d.left || d.bottom < d.top) {
            return kErrBadWorld;
        }
        // The destination is not clipped yet and its corners may be any int32_t, so the
        // differences are taken in 64 bits.
        const int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
        const vk::Rect visible = Clip(d, destination->width, destination->height);
        // Comes before the size limit, so a huge destination that shows nothing succeeds rather
        // than fails.
        if (s.right == s.left || s.bottom == s.top || visible.right == visible.left || visible.bottom == visible.top) {
            return 0;
        }
        if (dw > kMaxWorldSide * 4 || dh > kMaxWorldSide * 4) return kErrBadWorld;

        // The whole destination rectangle is scaled, not just its visible part, so clipping does
        // not shift or stretch the picture. The separate buffer also lets source and destination
        // be the same world.
        std::vector<uint8_t> scaled(size_t(dw) * size_t(dh) * 4);
        const uint8_t* origin = source->data + ptrdiff_t{s.top} * source->rowbytes + ptrdiff_t{s.left} * 4;
        if (!stbir_resize_uint8(origin, s.right - s.left, s.bottom - s.top, source->rowbytes, scaled.data(), int(dw),
                                int(dh), int(dw * 4), 4)) {
            return kErrBadWorld;
        }
        // Stores are made only as kFormatArgb or kPixelFormatBgra, so differing formats mean a
        // byte reversal.
        const bool swap = from->format != to->format;
        for (int32_t y = visible.top; y < visible.bottom; ++y) {
            // Skips what was clipped off at the top and left: with d starting at left -3, top -2
            // and dw 10, the first visible pixel is at (2 * 10 + 3) * 4 = byte 92.
            const uint8_t* in = scaled.data() + (size_t(y - d.top) * size_t(dw) + size_t(visible.left - d.left)) * 4;
            uint8_t* out = destination->data + ptrdiff_t{y} * destination->rowbytes + ptrdiff_t{visible.left} * 4;
            const size_t count = size_t(visible.right - visible.left);
            std::memcpy(out, in, count * 4);
            if (swap) {
                for (size_t x = 0; x < count; ++x) SwapLayout(out + x * 4);
            }
        }
        return 0;
    });
}

// --- host side --------------------------------------------------------------------

void Worlds::MakeLayer(uint32_t width, uint32_t height, const uint8_t* bgra) {
    vk::EffectWorld& layer = owner_.params().Value(vk::kParamInput).u.layer;
    // Must come before the record is overwritten, because its tag is the way to the old store,
    // which would otherwise stay in the map.
    Drop(layer);
    MakeWorld(width, height, vk::kPixelFormatBgra, false, &layer);
    // With null the layer stays zeroed for the caller to fill, as the picture overload does for
    // pixels not in BGRA order.
    if (bgra != nullptr) std::memcpy(layer.data, bgra, size_t{4} * width * height);
}

void Worlds::MakeLayer(const Image& picture, vk::Rational downsampleX, vk::Rational downsampleY) {
    auto scaledSize = [](uint32_t size, vk::Rational ratio) {
        // A zero term or a ratio of 1 or more keeps the full size. Otherwise the result rounds
        // down but not below 1: 5 at 1/2 gives 2, and 1 at 1/2 gives 1.
        if (ratio.den == 0 || ratio.num == 0 || ratio.num >= ratio.den) return size;
        return std::max<uint32_t>(1, uint32_t(uint64_t{size} * ratio.num / ratio.den));
    };
    const uint32_t w = scaledSize(picture.width, downsampleX);
    const uint32_t h = scaledSize(picture.height, downsampleY);
    const uint8_t* rows = picture.rgba.data();
    FrameBytes scaled;
    if (w != picture.width || h != picture.height) {
        scaled.resize(size_t{4} * w * h);
        // A stride of 0 tells stb the rows are tightly packed.
        stbir_resize_uint8(picture.rgba.data(), int(picture.width), int(picture.height), 0, scaled.data(), int(w),
                           int(h), 0, 4);
        rows = scaled.data();
    }
    // Into the world as they are, or turned blue first.
    const bool bgra = picture.order == PixelOrder::Bgra;
    MakeLayer(w, h, bgra ? rows : nullptr);
    if (!bgra) CopySwappingRedBlue(rows, ptrdiff_t{4} * w, Layer().data, Layer().rowbytes, w, h);
    // States the factors as given, not the ratio the rounded sizes come to.
    owner_.In().downsampleX = downsampleX;
    owner_.In().downsampleY = downsampleY;
}

void Worlds::BorrowLayer(uint32_t width, uint32_t height, const uint8_t* rows, size_t rowBytes) {
    vk::EffectWorld& layer = owner_.params().Value(vk::kParamInput).u.layer;
    Drop(layer);
    // The module only reads its layer.
    Borrow(width, height, const_cast<uint8_t*>(rows), rowBytes, &layer);
}

vk::EffectWorld& Worlds::BorrowOutput(uint32_t width, uint32_t height, uint8_t* rows, size_t rowBytes) {
    // The record's address stays the same, so references handed out earlier now describe the new
    // rows.
    Drop(output_);
    Borrow(width, height, rows, rowBytes, &output_);
    return output_;
}

void Worlds::DropBorrowed() {
    // Whatever the module did to the records: no store of borrowed rows
    // outlives the call, and a record that named one is cleared.
    for (vk::EffectWorld* world : {&owner_.params().Value(vk::kParamInput).u.layer, &output_}) {
        // Goes by the tag alone rather than through Find, which would miss a record whose data
        // pointer the module changed.
        const Tag tag = TagOf(*world);
        const auto it = worlds_.find(tag.serial);
        if (tag.magic == kWorldMagic && it != worlds_.end() && it->second.borrowed) std::memset(world, 0, sizeof *world);
    }
    // Runs after the records were looked up, since that needs the stores. It also removes borrowed
    // stores whose record lost its tag.
    std::erase_if(worlds_, [](const auto& entry) { return entry.second.borrowed; });
}

const vk::EffectWorld& Worlds::Layer() const { return owner_.params().Value(vk::kParamInput).u.layer; }

vk::EffectWorld& Worlds::MakeOutput(uint32_t width, uint32_t height) {
    Drop(output_);
    MakeWorld(width, height, vk::kPixelFormatBgra, false, &output_);
    return output_;
}

FrameBytes Worlds::OutputPixels() const {
    // Packs the rows without padding: at width 10 and rowbytes 64, 40 bytes of each row are kept.
    // The sizes and data come straight from the record, so it must still describe the output's
    // rows, which rules out a call on borrowed rows that are already gone.
    FrameBytes pixels(size_t{4} * uint32_t(output_.width) * uint32_t(output_.height));
    for (int32_t y = 0; y < output_.height; ++y) {
        std::memcpy(pixels.data() + size_t(y) * size_t(output_.width) * 4,
                    output_.data + ptrdiff_t{y} * output_.rowbytes, size_t(output_.width) * 4);
    }
    return pixels;
}

}  // namespace hostsim
