#include "hostsim/services/media_rendering.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <future>
#include <list>
#include <mutex>
#include <utility>

#include "hostsim/core/current.h"
#include "hostsim/core/error.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/codecs/codec.h"
#include "hostsim/services/suite_broker.h"
#include "hostsim/services/worlds.h"

namespace hostsim {
namespace {

// RGBA rows top first turned, in place, into the world's layout: alpha
// first, and the picture's last row first (the module pairs output row y
// with world row height - 1 - y, so the key comes out upright).
FrameBytes WorldRows(Image&& picture) {
    FrameBytes rows = std::move(picture.rgba);
    const size_t rowBytes = size_t{4} * picture.width;
    const auto turn = [](uint8_t* p, size_t n) {
        for (size_t x = 0; x < n; x += 4) {
            uint32_t v;  // r, g, b, a as a little-endian word; becomes a, r, g, b
            std::memcpy(&v, p + x, 4);
            v = (v << 8) | (v >> 24);
            std::memcpy(p + x, &v, 4);
        }
    };
    for (size_t top = 0, bottom = picture.height; top < bottom--; ++top) {
        uint8_t* a = rows.data() + top * rowBytes;
        uint8_t* b = rows.data() + bottom * rowBytes;
        turn(a, rowBytes);
        if (a == b) break;
        turn(b, rowBytes);
        std::swap_ranges(a, a + rowBytes, b);
    }
    return rows;
}

// Decoded pictures by file, newest first, within a byte budget. A kept
// picture is used only while its file holds the very bytes it was decoded
// from: reading and comparing them costs little next to decoding, and no
// timestamp granularity can hand out a stale picture. A file asked for
// while it is being decoded waits for that decode instead of doing its own.
class PictureCache {
public:
    using Picture = std::shared_ptr<const KeptPicture>;

    Picture Get(const std::string& path) {
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        std::promise<Picture> promise;
        std::shared_future<Picture> decoding;
        std::list<Entry>::iterator mine;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->path == path && it->bytes == bytes) {
                    entries_.splice(entries_.begin(), entries_, it);
                    decoding = it->picture;
                    break;
                }
            }
            if (!decoding.valid()) {
                bytes_ += bytes.size();
                entries_.push_front(Entry{path, std::move(bytes), promise.get_future().share(), 0});
                mine = entries_.begin();
            }
        }
        // Waited for outside the lock: the decode takes it to finish.
        return decoding.valid() ? decoding.get() : Decode(std::move(promise), mine);
    }

    uint64_t Decodes() const { return decodes_; }

private:
    static constexpr size_t kBudget = size_t{512} << 20;
    struct Entry {
        std::string path;
        std::vector<uint8_t> bytes;
        std::shared_future<Picture> picture;
        size_t pixelBytes;  // 0 while decoding
    };

    // The entry is this thread's until it has pixels: nothing else erases an
    // entry that is decoding, so the iterator holds, and its bytes are not
    // changed once in the list.
    Picture Decode(std::promise<Picture> promise, std::list<Entry>::iterator mine) {
        ++decodes_;
        Picture picture;
        try {
            Image decoded = DecodeImage(mine->bytes);
            auto kept = std::make_shared<KeptPicture>();
            kept->width = decoded.width;
            kept->height = decoded.height;
            kept->worldRows = WorldRows(std::move(decoded));
            picture = std::move(kept);
        } catch (...) {
            // Those waiting get the same error; the next request tries again.
            promise.set_exception(std::current_exception());
            const std::lock_guard<std::mutex> lock(mutex_);
            bytes_ -= mine->bytes.size();
            entries_.erase(mine);
            throw;
        }
        promise.set_value(picture);
        const std::lock_guard<std::mutex> lock(mutex_);
        mine->pixelBytes = picture->worldRows.size();
        bytes_ += mine->pixelBytes;
        // The oldest finished pictures go first; one is always kept.
        for (auto it = entries_.end(); bytes_ > kBudget && it != entries_.begin() && entries_.size() > 1;) {
            --it;
            if (it->pixelBytes == 0) continue;
            bytes_ -= it->pixelBytes + it->bytes.size();
            it = entries_.erase(it);
        }
        return picture;
    }

    std::mutex mutex_;
    std::list<Entry> entries_;
    size_t bytes_ = 0;
    std::atomic<uint64_t> decodes_{0};
};

PictureCache& Cache() {
    static PictureCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const KeptPicture> Keep(const std::string& utf8Path) { return Cache().Get(utf8Path); }

uint64_t MediaRendering::FileDecodes() { return Cache().Decodes(); }

MediaRendering::MediaRendering(Instance& owner) : owner_(owner) {
    suite_.renderFileToWorld = &MediaRendering::RenderFileToWorld;
    suite_.getFileFrameInfo = &MediaRendering::GetFileFrameInfo;
}

void MediaRendering::Install() {
    owner_.broker().Offer(vk::kMediaRenderingSuiteName, vk::kMediaRenderingSuiteVersion, &suite_);
}

int32_t MediaRendering::GetFileFrameInfo(vk::EffectRef ref, const char* path, uint32_t* width, uint32_t* height,
                                         uint32_t* parNum, uint32_t* parDen) {
    Instance& instance = InstanceOf(ref, "GetFileFrameInfo");
    return Serve(instance, "GetFileFrameInfo", [&] { return Args{ArgText(path)}; }, [&](ServiceCall& call) {
        if (call.Fault()) return *call.Fault();
        Seen& seen = instance.media().seen_;
        if (path == nullptr || width == nullptr || height == nullptr || parNum == nullptr || parDen == nullptr) {
            seen.decodeError = "no path";
            return kErrMediaFile;
        }
        ImageInfo info;
        try {
            info = ReadImageInfo(path);
        } catch (const Error& e) {
            seen.decodeError = e.what();
            return kErrMediaFile;
        }
        *width = info.width;
        *height = info.height;
        *parNum = info.parNum;
        *parDen = info.parDen;
        return 0;
    });
}

int32_t MediaRendering::RenderFileToWorld(vk::EffectRef ref, const char* path, const int32_t* selection,
                                          vk::EffectWorld* world) {
    Instance& instance = InstanceOf(ref, "RenderFileToWorld");
    const auto args = [&] {
        const std::string chosen =
            selection != nullptr ? "(" + ArgInt(selection[0]) + "," + ArgInt(selection[1]) + ")" : "null";
        // The world's pixel aspect ratio as the module left it before the call.
        const std::string aspect =
            world != nullptr ? std::to_string(world->parNum) + "/" + std::to_string(world->parDen) : "null";
        return Args{ArgText(path), chosen, ArgPtr(world), aspect};
    };
    return Serve(instance, "RenderFileToWorld", args, [&](ServiceCall& call) -> int32_t {
        if (call.Fault()) return *call.Fault();
        Seen& seen = instance.media().seen_;
        Worlds::Store* store = instance.worlds().FindPixels(world);
        if (store == nullptr || store->format != kFormatArgb) return kErrBadWorld;
        if (path == nullptr) {
            seen.decodeError = "no path";
            return kErrMediaFile;
        }
        std::shared_ptr<const KeptPicture> kept;
        try {
            kept = Keep(path);
        } catch (const Error& e) {
            seen.decodeError = e.what();
            return kErrMediaFile;
        }
        if (int64_t{world->width} != kept->width || int64_t{world->height} != kept->height) {
            seen.decodeError = "its size differs from the one the host stated";
            return kErrBadWorld;
        }
        const size_t rowBytes = size_t{4} * kept->width;
        for (size_t y = 0; y < kept->height; ++y) {
            std::memcpy(world->data + ptrdiff_t(y) * world->rowbytes, kept->worldRows.data() + y * rowBytes, rowBytes);
        }
        ++seen.decodes;
        seen.decodeError.clear();
        return 0;
    });
}

}  // namespace hostsim
