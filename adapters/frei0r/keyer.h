// One frei0r instance: one effect instance of the module, hosted through its
// own hostsim::Session (global and parameter set-up at construction, set-down
// with the balance check at destruction).
//
// frei0r gives each instance its own parameters and lets different instances
// run on different threads at once, while the module keeps its matte path in
// the instance's own file registration. A session per instance keeps all of
// that apart; the module's global set-up holds nothing but read-only tables,
// so making it once per instance costs little and shares nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostsim/core/session.h"
#include "hostsim/loader/module_loader.h"

namespace varnelfrei0r {

// The parameters as frei0r numbers them.
enum Param : int { kParamMatte = 0, kParamMethod = 1, kParamReverse = 2, kParamCount = 3 };

class Keyer {
public:
    // Throws hostsim::Error when the frame size cannot be keyed or the
    // module's set-up fails.
    Keyer(std::shared_ptr<const hostsim::LoadedModule> module, uint32_t width, uint32_t height);
    // Sets the module down; what it left behind is reported on stderr.
    ~Keyer();
    Keyer(const Keyer&) = delete;
    Keyer& operator=(const Keyer&) = delete;

    // The matte file. A new path is chosen through the effect's own dialog,
    // as a user's choice (stored, flagged, registered); the same path again
    // does nothing, since hosts set every parameter before every frame. An
    // empty path takes the matte away: the clip passes through.
    void SetMatte(const char* utf8Path);
    const char* Matte() const { return matte_.c_str(); }
    // Below 0.5 the matte's alpha, from 0.5 on its luma.
    void SetMethod(double value);
    double Method() const { return method_; }
    // From 0.5 on the matte is inverted.
    void SetReverse(double value);
    double Reverse() const { return reverse_; }

    // Keys one frame: RGBA8888, width * height pixels, rows top first.
    void Update(const uint32_t* in, uint32_t* out);

private:
    void Render(const uint8_t* in, uint8_t* out);
    void ReportFrame(const hostsim::Frame& frame);

    std::shared_ptr<const hostsim::LoadedModule> module_;  // outlives the session
    uint32_t width_;
    uint32_t height_;
    std::unique_ptr<hostsim::Session> session_;
    std::string matte_;       // the text the host set last
    double method_ = 0.0;
    double reverse_ = 0.0;
    // Counted for VARNEL_FREI0R_STATS.
    uint64_t frames_ = 0;
    uint64_t matteChoices_ = 0;
    uint64_t fileDecodesBefore_ = 0;
};

}  // namespace varnelfrei0r
