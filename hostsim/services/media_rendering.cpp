#include "hostsim/services/media_rendering.h"

#include <atomic>
#include <cstring>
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

// RGBA rows top first to the world's layout: alpha first, and the picture's
// last row first: the module pairs output row y with world row
// (height - 1 - y), so the key comes out upright.
std::vector<uint8_t> WorldRows(const Image& picture) {
    std::vector<uint8_t> out(picture.rgba.size());
    const size_t w = picture.width;
    for (size_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.rgba.data() + y * w * 4;
        uint8_t* row = out.data() + (picture.height - 1 - y) * w * 4;
        for (size_t x = 0; x < w; ++x, in += 4, row += 4) {
            row[0] = in[3];
            row[1] = in[0];
            row[2] = in[1];
            row[3] = in[2];
        }
    }
    return out;
}

// Decoded pictures by file, newest first, within a byte budget. A kept
// picture is used only while its file holds the very bytes it was decoded
// from: reading and comparing them costs little next to decoding, and no
// timestamp granularity can hand out a stale picture.
class PictureCache {
public:
    std::shared_ptr<const KeptPicture> Get(const std::string& path) {
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->path == path && it->bytes == bytes) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return it->picture;
                }
            }
        }
        auto kept = std::make_shared<KeptPicture>();
        ++decodes_;
        {
            const Image decoded = DecodeImage(bytes);
            kept->width = decoded.width;
            kept->height = decoded.height;
            kept->worldRows = WorldRows(decoded);
        }
        std::shared_ptr<const KeptPicture> picture = std::move(kept);
        const std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += picture->worldRows.size() + bytes.size();
        entries_.push_front(Entry{path, std::move(bytes), picture});
        while (bytes_ > kBudget && entries_.size() > 1) {
            bytes_ -= entries_.back().picture->worldRows.size() + entries_.back().bytes.size();
            entries_.pop_back();
        }
        return picture;
    }

    uint64_t Decodes() const { return decodes_; }

private:
    static constexpr size_t kBudget = size_t{512} << 20;
    struct Entry {
        std::string path;
        std::vector<uint8_t> bytes;
        std::shared_ptr<const KeptPicture> picture;
    };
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
