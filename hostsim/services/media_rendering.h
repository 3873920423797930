// The media rendering suite: the host decodes a file into a world the module
// made (RenderFileToWorld) and tells a file's size and pixel aspect
// (GetFileFrameInfo). Decoded pictures are kept, for every session of the
// process, while their file is unchanged (the same bytes): a matte used for a
// hundred frames is decoded once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"
#include "module/host/contract.h"

namespace hostsim {

class Instance;

// A file that cannot be read or decoded.
constexpr int32_t kErrMediaFile = 0x4D46;

class MediaRendering {
public:
    explicit MediaRendering(Instance& owner);
    // Offers the suite.
    void Install();

    // What the host saw of the matte in a render.
    struct Seen {
        int decodes = 0;                 // files decoded into a world
        std::string decodeError;         // why the last file could not be, "" when it could
        bool outputOpaqueBlack = false;  // the whole output was filled opaque black
    };
    const Seen& seen() const { return seen_; }
    void ClearSeen() { seen_ = Seen{}; }
    void NoteOutputOpaqueBlack() { seen_.outputOpaqueBlack = true; }

    // Decodes of files so far in this process (a file kept decoded is not decoded again).
    static uint64_t FileDecodes();

private:
    static int32_t RenderFileToWorld(vk::EffectRef ref, const char* path, const int32_t* selection,
                                     vk::EffectWorld* world);
    static int32_t GetFileFrameInfo(vk::EffectRef ref, const char* path, uint32_t* width, uint32_t* height,
                                    uint32_t* parNum, uint32_t* parDen);

    Instance& owner_;
    vk::MediaRenderingSuite1 suite_{};
    Seen seen_;
};

// A decoded file as the host keeps it: its size and its pixels already in
// the layout a world receives them (alpha first, last row first), so a kept
// matte goes into each frame's world as one copy.
struct KeptPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    FrameBytes worldRows;
};

// The picture in a file, decoded once while the file is unchanged. Throws
// hostsim::Error (Input) naming the cause.
std::shared_ptr<const KeptPicture> Keep(const std::string& utf8Path);

}  // namespace hostsim
