// A Session is the one way a program hosts the module: one effect instance,
// from loading to tear-down.
//
//   auto module = hostsim::LoadedModule::Load("libVarnelKey.so");
//   hostsim::Session session(*module);          // global and parameter set-up
//   session.ChooseMatte("matte.png");            // through the effect's own dialog
//   session.SetMethod(hostsim::Method::Luma);
//   hostsim::Frame frame = session.RenderFrame(hostsim::ReadImage("layer.png"));
//   hostsim::WriteImage("keyed.png", frame.output);
//   session.TearDown();                          // global set-down, balance checked
//
// The host learns the parameters from what the module adds at parameter
// set-up (index, type, name, default) and the match name from the
// registration list; it hard-codes nothing of the module's. Separate sessions
// may run on separate threads at once; one session is used by one thread at a
// time. Every refusal is a hostsim::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/codecs/image.h"
#include "hostsim/core/error.h"
#include "module/host/contract.h"

namespace hostsim {

class Instance;
class LoadedModule;

// The key's source, as the host names the popup's entries.
enum class Method { Alpha, Luma };

// "alpha" / "luma" and back; the one table of method names. ParseMethod
// throws Error (Usage) for any other text.
const char* MethodName(Method method);
Method ParseMethod(const std::string& text);

struct SessionOptions {
    uint32_t appId = vk::kAppIdHlDn;  // the host application the module is told it runs in
    std::string catalogue;            // a translation catalogue file (UTF-8 name), "" for none
};

// A parameter as the module added it.
struct ParamInfo {
    int32_t index = 0;      // its place in the params array
    int32_t type = 0;       // vk::kParamType...
    std::string name;       // as the module named it (translated when a catalogue is loaded)
    int32_t defaultValue = 0;  // popup and checkbox: the default
    std::vector<std::string> choices;  // popup: the entries, in order
    std::string label;                 // checkbox: its label
    std::string defaultText;           // arbitrary data: the text of the default value, if any
};

struct FrameOptions {
    vk::Rational downsampleX{1, 1};  // layer pixels per full-resolution pixel, at most 1/1
    vk::Rational downsampleY{1, 1};
    // The layer's pixel aspect ratio; unset: the one the picture states.
    std::optional<vk::Rational> pixelAspect;
    // When set, the host registers this matte file under the effect's file
    // registration key before the render (a matte sequence: one file a frame).
    std::optional<std::string> registeredMatte;
};

// What one render gave and what the host saw of it.
struct Frame {
    Image output;               // the keyed frame, RGBA, rows top first
    Image layer;                // the layer as the host rendered it (downsampled when asked)
    int32_t result = 0;         // the module's answer to the render command
    std::string message;        // the module's message, "" when it left none
    std::string mattePath;      // the path the module rendered with, "" for none
    bool matteHad = false;      // a matte was decoded and keyed
    std::string matteProblem;   // when a path was set but not had: why, one line
};

class Session {
public:
    // Sets the effect up (global, then parameter set-up) from a loaded
    // module; the module must outlive the session. Throws Error (Module)
    // when set-up fails, after giving everything back.
    explicit Session(const LoadedModule& module, SessionOptions options = {});
    // The same from an entry point linked into the program; matchName stands
    // in for the registration list's.
    Session(vk::EffectMainFn entry, std::string matchName, SessionOptions options = {});
    // Tears down if TearDown was not called; never throws.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& MatchName() const;
    const std::vector<ParamInfo>& Params() const;

    // --- values ------------------------------------------------------------------
    Method GetMethod() const;
    void SetMethod(Method method);
    bool Reverse() const;
    void SetReverse(bool reverse);
    // The path the path parameter holds, "" when none.
    std::string MattePath() const;
    // Chooses a matte as a user does: the dialog is answered with path, the
    // module stores, flags and registers it. Throws Error (Usage) when the
    // module does not take it, with its message.
    void ChooseMatte(const std::string& utf8Path);
    // The same with the system's own dialog (Windows); returns what was stored.
    std::string ChooseMatteInteractively();
    // Writes the path parameter's value as the host holds it, with no dialog
    // and no registration. Throws Error (Usage) for a text the value cannot hold.
    void SetMattePath(const std::string& utf8Path);
    // A popup's or checkbox's value at a params index; setting a popup checks
    // it against the entries it has (0 is read as the first). Throws Error (Usage).
    int32_t ValueOf(int32_t index) const;
    void SetValueOf(int32_t index, int32_t value);

    // --- projects ------------------------------------------------------------------
    // The values as project text, and back; applying checks everything first
    // (nothing half-applied). Throw Error (Project).
    std::string ProjectText() const;
    void ApplyProjectText(const std::string& text, const std::string& nameForMessages = "project");
    void SaveProject(const std::string& utf8Path) const;
    // A relative matte path in the project is resolved against the project
    // file's folder and registered under the effect's key, as a host finds
    // media beside its project; the stored value stays as written.
    void LoadProject(const std::string& utf8Path);

    // --- rendering -----------------------------------------------------------------
    // Renders one frame of the layer. A module error is reported in
    // Frame::result, not thrown; a layer the host cannot take throws Error (Usage).
    Frame RenderFrame(const Image& layer, const FrameOptions& options = {});
    // How the caller's rows given to RenderRows hold a pixel's four bytes.
    // Rgba: the host copies them into worlds of its own in the module's order
    // and the keyed frame back. Bgra, already the module's order: the rows
    // themselves become the layer and the output worlds, with nothing copied
    // or cleared.
    using RowOrder = PixelOrder;
    // The same from pixels the caller owns, with no picture made on either
    // side: layer holds width x height pixels (rows top first, layerRowBytes
    // apart) and the keyed frame is written to output in the same layout.
    // Output may be the layer's own rows (the same start and row bytes): the
    // module then keys them in place; rows that overlap otherwise throw
    // Error (Usage). In Bgra order the output is not cleared first: on the
    // paths where the module writes nothing (a matte world without pixels)
    // it keeps what it held. The Frame's output and layer stay empty. The
    // layer is rendered at full resolution: a downsample other than 1/1
    // throws Error (Usage), as does a size the host cannot take.
    Frame RenderRows(uint32_t width, uint32_t height, const uint8_t* layer, size_t layerRowBytes, uint8_t* output,
                     size_t outputRowBytes, const FrameOptions& options = {}, RowOrder order = RowOrder::Rgba);

    // --- the end -------------------------------------------------------------------
    // Gives back the values the host holds, sends global set-down and checks
    // the balance. Throws Error (Balance) naming what was left.
    void TearDown();

    // The instance underneath: records, journal, faults, balance. For tests,
    // the validator and anything that must speak to the module directly.
    Instance& instance();

private:
    std::string RunDialog(const std::string* path);
    // Sends the render command for the layer and output made in the host's
    // worlds and says what the host saw; the output holds the keyed frame.
    Frame RenderMadeLayer(vk::Rational aspect, const FrameOptions& options);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hostsim
