// Worlds, the media rendering suite, the pixel-format suite and the file
// registration suite, and the host's side of them: making the layer and the
// output, registering files, reading back the output.
//
// Worlds the host makes carry a tag in the record's host-reserved bytes
// (magic, pixel format, serial number); every service finds its world
// through that tag and refuses records it did not make. Worlds made by the
// module's NewWorld are alpha first (kFormatArgb) and count in
// balance().worlds; the layer and output are kPixelFormatBgra and belong to
// the host.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/media/image_file.h"
#include "module/host/contract.h"

namespace hostsim {

class Instance;

// Codes this host answers with.
constexpr int32_t kErrBadWorld = 0x4D57;       // a world record the host did not make, or a bad size or rectangle
constexpr int32_t kErrMediaFile = 0x4D46;      // a file that cannot be read or decoded
constexpr int32_t kErrNotRegistered = 0x4D52;  // no file registered under the key, or it does not fit the buffer

// The format code of the host's own worlds: bytes a, r, g, b in memory.
constexpr uint32_t kFormatArgb = 0x62677261;

// Largest world the host makes: the same limits as for decoded pictures.
constexpr uint32_t kMaxWorldSide = kMaxImageSide;

class MediaArea {
public:
    explicit MediaArea(Instance& owner);
    ~MediaArea();
    MediaArea(const MediaArea&) = delete;
    MediaArea& operator=(const MediaArea&) = delete;

    // Sets this area's callbacks in the utility table and offers its suites.
    void Install(vk::UtilCallbacks& util);

    // --- the layer and the output ------------------------------------------------
    // Makes the input layer (params' kParamInput record) from BGRA pixels,
    // rows top first, 4 * width bytes a row.
    void MakeLayer(uint32_t width, uint32_t height, const uint8_t* bgra);
    // Makes the layer from a picture, as the host renders it at the given
    // downsample factors (layer pixels per full-resolution pixel, at most
    // 1/1), and states those factors in InData.
    void MakeLayer(const Image& picture, vk::Rational downsampleX = {1, 1}, vk::Rational downsampleY = {1, 1});
    // Makes the output world, kPixelFormatBgra, cleared to 0.
    vk::EffectWorld& MakeOutput(uint32_t width, uint32_t height);
    vk::EffectWorld& Output() { return output_; }
    const vk::EffectWorld& Layer() const;
    // The output's pixels, BGRA, rows top first.
    std::vector<uint8_t> OutputPixels() const;

    // --- file registration -------------------------------------------------------
    void RegisterFile(const std::string& key, const std::string& path) { registrations_[key] = path; }
    void ForgetRegistrations() { registrations_.clear(); }
    std::optional<std::string> RegisteredPath(const std::string& key) const;
    // GetRegisteredPath fills the whole buffer without a NUL (a misbehaving host).
    bool unterminatedRegistration = false;

    // --- pixel formats -----------------------------------------------------------
    // What the effect registered, in order (cleared by ClearPixelFormats).
    const std::vector<uint32_t>& EffectFormats() const { return formats_; }
    // GetWorldPixelFormat reports this for the output instead of its own format.
    std::optional<uint32_t> outputFormatOverride;

    // Worlds the module made and has not disposed.
    int64_t ModuleWorlds() const;

    // --- what the host saw of the matte in a render ------------------------------
    struct Seen {
        int decodes = 0;                 // files decoded into a world
        std::string decodeError;         // why the last file could not be, "" when it could
        bool outputOpaqueBlack = false;  // the whole output was filled opaque black
    };
    const Seen& seen() const { return seen_; }
    void ClearSeen() { seen_ = Seen{}; }

private:
    struct Store {
        std::vector<uint8_t> pixels;
        uint32_t format = 0;
        bool moduleMade = false;
    };

    Store* Find(const vk::EffectWorld* world);
    Store* FindPixels(const vk::EffectWorld* world);
    void MakeWorld(uint32_t width, uint32_t height, uint32_t format, bool moduleMade, vk::EffectWorld* world);
    void Drop(const vk::EffectWorld& world);

    static int32_t NewWorld(vk::EffectRef ref, int32_t width, int32_t height, uint32_t flags, vk::EffectWorld* world);
    static int32_t DisposeWorld(vk::EffectRef ref, vk::EffectWorld* world);
    static int32_t FillWorld(vk::EffectRef ref, const vk::HostPixel* colour, const vk::Rect* rect,
                             vk::EffectWorld* world);
    static int32_t CopyWorld(vk::EffectRef ref, vk::EffectWorld* source, vk::EffectWorld* destination,
                             const vk::Rect* sourceRect, const vk::Rect* destinationRect);
    static int32_t RenderFileToWorld(vk::EffectRef ref, const char* path, const int32_t* selection,
                                     vk::EffectWorld* world);
    static int32_t GetFileFrameInfo(vk::EffectRef ref, const char* path, uint32_t* width, uint32_t* height,
                                    uint32_t* parNum, uint32_t* parDen);
    static int32_t AddPixelFormat(vk::EffectRef ref, uint32_t format);
    static int32_t ClearPixelFormats(vk::EffectRef ref);
    static int32_t GetWorldPixelFormat(const vk::EffectWorld* world, uint32_t* format);
    static int32_t RegisterFileService(vk::EffectRef ref, vk::BasicSuite* basic, const char* key, const char* path,
                                       uint64_t zero64, int32_t zero1, int32_t zero2);
    static int32_t GetRegisteredPath(vk::EffectRef ref, vk::BasicSuite* basic, const char* key, char* buffer,
                                     int32_t size);

    Instance& owner_;
    std::map<uint64_t, Store> worlds_;
    uint64_t nextSerial_ = 1;
    vk::EffectWorld output_{};
    Seen seen_;
    std::map<std::string, std::string> registrations_;
    std::vector<uint32_t> formats_;
    vk::PixelFormatSuite1 pixelFormatSuite_{};
    vk::MediaRenderingSuite1 mediaSuite_{};
    vk::FileRegistrationSuite1 registrationSuite_{};
};

}  // namespace hostsim
