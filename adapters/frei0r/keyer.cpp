#include "keyer.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "plugin_home.h"
#include "hostsim/codecs/image.h"
#include "hostsim/io/path.h"
#include "hostsim/services/media_rendering.h"

namespace varnelfrei0r {
namespace {

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// A dialog hands the effect a full path; a relative one is taken from the
// host's working folder now, so that a later change of folder cannot move it.
std::string FullPath(const std::string& utf8Path) {
    if (utf8Path.empty() || utf8Path[0] == '/') return utf8Path;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(hostsim::PathFromUtf8(utf8Path), ec);
    return ec ? utf8Path : hostsim::Utf8FromPath(full);
}

bool StatsWanted() {
    const char* value = std::getenv("VARNEL_FREI0R_STATS");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

Keyer::Keyer(std::shared_ptr<const hostsim::LoadedModule> module, uint32_t width, uint32_t height)
    : module_(std::move(module)), width_(width), height_(height) {
    if (module_ == nullptr) throw hostsim::Error(hostsim::ErrorKind::Load, "the keying module is not loaded");
    if (width == 0 || height == 0 || width > hostsim::kMaxImageSide || height > hostsim::kMaxImageSide ||
        uint64_t{width} * height > hostsim::kMaxImagePixels) {
        throw hostsim::Error(hostsim::ErrorKind::Usage,
                             "frames of " + SizeText(width, height) + " cannot be keyed (at most " +
                                 std::to_string(hostsim::kMaxImageSide) + " a side and " +
                                 std::to_string(hostsim::kMaxImagePixels) + " pixels)");
    }
    fileDecodesBefore_ = hostsim::MediaRendering::FileDecodes();
    {
        // Set-up, like a tear-down, must not run beside another instance's dialog.
        const std::lock_guard<std::mutex> lock(HostLibrariesMutex());
        session_ = std::make_unique<hostsim::Session>(*module_);
    }
    session_->SetMethod(hostsim::Method::Alpha);
    session_->SetReverse(false);
}

Keyer::~Keyer() {
    {
        const std::lock_guard<std::mutex> lock(HostLibrariesMutex());
        try {
            session_->TearDown();
        } catch (const std::exception& e) {
            Warn(e.what());
        }
        session_.reset();
    }
    if (StatsWanted()) {
        // The host's count is for the whole plug-in: instances side by side share it.
        const uint64_t decodes = hostsim::MediaRendering::FileDecodes() - fileDecodesBefore_;
        Warn("instance " + SizeText(width_, height_) + ": " + std::to_string(frames_) + " frames, " +
             std::to_string(matteChoices_) + " matte choices, " + std::to_string(decodes) +
             " files decoded by the host");
    }
}

void Keyer::SetMatte(const char* utf8Path) {
    const std::string requested = utf8Path != nullptr ? utf8Path : "";
    if (requested == matte_) return;
    matte_ = requested;
    if (requested.empty()) {
        session_->SetMattePath("");
        return;
    }
    const std::lock_guard<std::mutex> lock(HostLibrariesMutex());
    try {
        session_->ChooseMatte(FullPath(requested));
        ++matteChoices_;
    } catch (const hostsim::Error& e) {
        // The effect refused it and stored nothing: it goes on with what it held.
        const std::string kept = session_->MattePath();
        WarnOnce("refused:" + requested, std::string("matte ") + e.what() + "; " +
                                             (kept.empty() ? std::string("no matte, the clip passes through")
                                                           : "the effect keeps " + kept));
    }
}

void Keyer::SetMethod(double value) {
    method_ = value;
    session_->SetMethod(value >= 0.5 ? hostsim::Method::Luma : hostsim::Method::Alpha);
}

void Keyer::SetReverse(double value) {
    reverse_ = value;
    session_->SetReverse(value >= 0.5);
}

void Keyer::Update(const uint32_t* in, uint32_t* out) {
    if (in == nullptr || out == nullptr) return;
    const size_t bytes = size_t{4} * width_ * height_;
    try {
        Render(reinterpret_cast<const uint8_t*>(in), reinterpret_cast<uint8_t*>(out));
        return;
    } catch (const std::exception& e) {
        WarnOnce(std::string("frame:") + e.what(), std::string("a frame could not be keyed: ") + e.what() +
                                                       "; such frames are opaque black");
    } catch (...) {
        WarnOnce("frame:?", "a frame could not be keyed; such frames are opaque black");
    }
    // Never hand back what the buffer held before.
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    for (size_t i = 0; i < bytes; i += 4) {
        o[i] = o[i + 1] = o[i + 2] = 0;
        o[i + 3] = 255;
    }
}

void Keyer::Render(const uint8_t* in, uint8_t* out) {
    // frei0r's RGBA8888 has colour in bytes 0-2 and alpha in byte 3, as the
    // module's pixels do, rows top first with no gaps. The effect copies the
    // colour bytes through without reading them, so the frames become the
    // layer and output worlds as they are: nothing is converted or copied.
    const size_t rowBytes = size_t{4} * width_;
    ReportFrame(session_->RenderRows(width_, height_, in, rowBytes, out, rowBytes, {},
                                     hostsim::Session::RowOrder::Bgra));
}

void Keyer::ReportFrame(const hostsim::Frame& frame) {
    ++frames_;
    if (frame.result != vk::kErrNone) {
        const std::string what = "error " + std::to_string(frame.result) +
                                 (frame.message.empty() ? std::string() : ": " + frame.message);
        WarnOnce("result:" + what, "the effect failed to key a frame (" + what + ")");
    } else if (!frame.mattePath.empty() && !frame.matteHad) {
        WarnOnce("unhad:" + frame.mattePath, "matte " + frame.mattePath + " cannot be had (" + frame.matteProblem +
                                                 "); its frames are opaque black");
    }
}

}  // namespace varnelfrei0r
