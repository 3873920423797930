// Worlds: the pixel buffers of the layer, the output and those the module
// makes (NewWorld, DisposeWorld, FillWorld, CopyWorld).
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
#include <vector>

#include "hostsim/codecs/image.h"
#include "module/host/contract.h"

namespace hostsim {

class Instance;

// A world record the host did not make, or a bad size or rectangle.
constexpr int32_t kErrBadWorld = 0x4D57;

// The format code of the host's own worlds: bytes a, r, g, b in memory.
constexpr uint32_t kFormatArgb = 0x62677261;

// Largest world the host makes: the same limits as for decoded pictures.
constexpr uint32_t kMaxWorldSide = kMaxImageSide;

class Worlds {
public:
    explicit Worlds(Instance& owner);
    ~Worlds();
    Worlds(const Worlds&) = delete;
    Worlds& operator=(const Worlds&) = delete;

    // Sets the world callbacks in the utility table.
    void Install(vk::UtilCallbacks& util);

    // --- the layer and the output, from the host's side --------------------------
    // Makes the input layer (the params array's first record) from BGRA
    // pixels, rows top first, 4 * width bytes a row.
    void MakeLayer(uint32_t width, uint32_t height, const uint8_t* bgra);
    // Makes the layer from a picture, as the host renders it at the given
    // downsample factors (layer pixels per full-resolution pixel, at most
    // 1/1), and states those factors in InData.
    void MakeLayer(const Image& picture, vk::Rational downsampleX = {1, 1}, vk::Rational downsampleY = {1, 1});
    // Makes the output world, kPixelFormatBgra, cleared to 0.
    vk::EffectWorld& MakeOutput(uint32_t width, uint32_t height);
    // The layer and the output as rows the caller owns, in the module's
    // order, rowBytes apart (at most INT32_MAX): the worlds are those rows,
    // nothing is copied or cleared. They stay valid until DropBorrowed, which
    // the caller must reach before the rows go.
    void BorrowLayer(uint32_t width, uint32_t height, const uint8_t* rows, size_t rowBytes);
    vk::EffectWorld& BorrowOutput(uint32_t width, uint32_t height, uint8_t* rows, size_t rowBytes);
    // Lets go of borrowed worlds: their records are cleared.
    void DropBorrowed();
    vk::EffectWorld& Output() { return output_; }
    const vk::EffectWorld& Layer() const;
    // The output's pixels, BGRA, rows top first.
    FrameBytes OutputPixels() const;

    // Worlds the module made and has not disposed.
    int64_t ModuleWorlds() const;

    // --- for the other services ---------------------------------------------------
    struct Store {
        FrameBytes pixels;  // the host's own pixels; empty for borrowed rows
        uint8_t* data = nullptr;      // the first row
        size_t size = 0;              // bytes from data on that belong to the world
        uint32_t format = 0;
        bool moduleMade = false;
        bool borrowed = false;
    };
    // The host's store of a world record, or null for a record it did not make.
    Store* Find(const vk::EffectWorld* world);
    // The same, for a world whose pixels are about to be read or written: its
    // record must not state rows beyond the pixels the host holds for it.
    Store* FindPixels(const vk::EffectWorld* world);

private:
    void MakeWorld(uint32_t width, uint32_t height, uint32_t format, bool moduleMade, vk::EffectWorld* world);
    void Borrow(uint32_t width, uint32_t height, uint8_t* rows, size_t rowBytes, vk::EffectWorld* world);
    void Drop(const vk::EffectWorld& world);

    static int32_t NewWorld(vk::EffectRef ref, int32_t width, int32_t height, uint32_t flags, vk::EffectWorld* world);
    static int32_t DisposeWorld(vk::EffectRef ref, vk::EffectWorld* world);
    static int32_t FillWorld(vk::EffectRef ref, const vk::HostPixel* colour, const vk::Rect* rect,
                             vk::EffectWorld* world);
    static int32_t CopyWorld(vk::EffectRef ref, vk::EffectWorld* source, vk::EffectWorld* destination,
                             const vk::Rect* sourceRect, const vk::Rect* destinationRect);

    Instance& owner_;
    std::map<uint64_t, Store> worlds_;
    uint64_t nextSerial_ = 1;
    FrameBytes spare_;  // the largest buffer of a world the module gave back
    vk::EffectWorld output_{};
};

}  // namespace hostsim
