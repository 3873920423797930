/*
 * Drives one effect from setup to teardown on behalf of a caller: it runs the setup commands,
 * copies out the parameter list, changes values, picks the matte through the dialog, renders
 * frames and finally checks what the module left behind. RenderFrame and RenderRows differ in how
 * they prepare the layer and output worlds, then share RenderMadeLayer for the command itself. Bad
 * arguments throw Usage errors before the module is called. The dialog script, translations and
 * balance are shared by the whole process, so those steps hold DialogMutex.
 */
#include "hostsim/core/session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "hostlibs/control/dialog_control.h"
#include "hostlibs/control/localizer_control.h"
#include "hostsim/codecs/pixel_order.h"
#include "hostsim/core/instance.h"
#include "hostsim/io/path.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/projects/project.h"
#include "hostsim/services/dialog_host.h"
#include "hostsim/services/file_registration.h"
#include "hostsim/services/media_rendering.h"
#include "hostsim/services/parameters.h"
#include "hostsim/services/string_tables.h"
#include "hostsim/services/worlds.h"

namespace hostsim {
namespace {

struct MethodEntry {
    Method method;
    const char* name;
    int32_t popupValue;  // the popup's entry, the first being 1
};
// GetMethod, SetMethod, MethodName and ParseMethod all read this table, so a new method needs its
// row here.
constexpr MethodEntry kMethods[] = {{Method::Alpha, "alpha", 1}, {Method::Luma, "luma", 2}};

// The host libraries are the process's: one dialog script, one translation
// table, one allocator count. Sessions on several threads choose their mattes
// one at a time, and read the balance (which counts the host libraries' live
// blocks and dialogs) only while no other session is inside its dialog.
std::mutex& DialogMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string Describe(Instance& instance, int32_t err) {
    std::string text = "error " + std::to_string(err);
    const std::string message = instance.Message();
    if (!message.empty()) text += ": " + message;
    return text;
}

void CheckRatio(const char* what, vk::Rational ratio) {
    if (ratio.num == 0 || ratio.den == 0) {
        throw Error(ErrorKind::Usage, std::string(what) + " " + std::to_string(ratio.num) + "/" +
                                          std::to_string(ratio.den) + ": both parts must be positive");
    }
}

// Compares the records byte for byte, data pointer included, and not the pixels they point to.
bool SameRecord(const vk::EffectWorld& a, const vk::EffectWorld& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckLayerSize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxWorldSide || height > kMaxWorldSide) {
        throw Error(ErrorKind::Usage,
                    "a layer of " + std::to_string(width) + " x " + std::to_string(height) + " cannot be rendered");
    }
}

// A popup has the number of entries its definition gives, whatever its names
// text holds (a translation may carry more or fewer '|'): extra names are
// dropped, missing ones are empty.
std::vector<std::string> SplitChoices(const std::string& names, int32_t count) {
    std::vector<std::string> out;
    size_t start = 0;
    // With <=, a trailing bar still yields its empty last name: "A|" gives "A" and "".
    while (start <= names.size()) {
        const size_t bar = names.find('|', start);
        const size_t end = bar == std::string::npos ? names.size() : bar;
        out.push_back(names.substr(start, end - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // "A|B|C" with a count of 2 keeps A and B; "A" with 3 gives A and two empty names. A negative
    // count is raised to 0 first, since as a size_t it would be enormous.
    out.resize(size_t(std::max<int32_t>(count, 0)));
    return out;
}

// The index of the parameter that holds the matte path: the first arbitrary-data one.
int32_t PathIndex(Instance& instance) {
    for (const HeldParam& held : instance.params().Held())
        if (held.paramType == vk::kParamTypeArbitrary) return held.index;
    // Callers must test for a negative index before using it with Value().
    return -1;
}

}  // namespace

const char* MethodName(Method method) {
    for (const MethodEntry& entry : kMethods)
        if (entry.method == method) return entry.name;
    return "alpha";
}

// The match is exact, so "Luma" is refused.
Method ParseMethod(const std::string& text) {
    for (const MethodEntry& entry : kMethods)
        if (text == entry.name) return entry.method;
    throw Error(ErrorKind::Usage, "method " + text + ": expected alpha or luma");
}

// What a session owns. Once tornDown is set, neither TearDown nor the destructor sends the module
// another setdown.
struct Session::State {
    std::unique_ptr<Instance> instance;
    std::vector<ParamInfo> params;
    bool tornDown = false;
    // The layer and output worlds RenderRows made last, as their records
    // read then; a later frame of the same size uses them again when the
    // records are still exactly these.
    vk::EffectWorld rowsLayer{};
    vk::EffectWorld rowsOutput{};
};

Session::Session(const LoadedModule& module, SessionOptions options)
    : Session(module.Entry(), module.Registration().matchName, std::move(options)) {}

Session::Session(vk::EffectMainFn entry, std::string matchName, SessionOptions options)
    : state_(std::make_unique<State>()) {
    state_->instance = std::make_unique<Instance>(entry, std::move(matchName));
    Instance& instance = *state_->instance;
    // Set before the first command, so the module already sees the chosen application during
    // global setup.
    instance.In().appId = options.appId;
    // The catalogue is loaded ahead of both setup commands, since the parameters' names are fixed
    // while parameter setup runs.
    if (!options.catalogue.empty()) {
        instance.strings().LoadCatalogue(options.catalogue);
        // The host libraries translate the dialog from the same catalogue.
        const std::lock_guard<std::mutex> lock(DialogMutex());
        tarnbase::control::SetTranslations(instance.strings().Catalogue());
    }

    std::string failure;
    // Parameter setup is tried only after global setup succeeded; the first failure is the one
    // reported.
    if (const int32_t err = instance.Call(vk::kCmdGlobalSetup); err != vk::kErrNone) {
        failure = "global setup failed: " + Describe(instance, err);
    } else if (const int32_t err2 = instance.Call(vk::kCmdParamsSetup); err2 != vk::kErrNone) {
        failure = "parameter setup failed: " + Describe(instance, err2);
    }
    if (!failure.empty()) {
        // A constructor that throws gets no destructor call, so the teardown is done here:
        // parameters first, then global setdown, whose own result is ignored because the setup
        // error matters more. Anything still held is added to the message.
        state_->tornDown = true;
        instance.params().ReleaseParams();
        (void)instance.Call(vk::kCmdGlobalSetdown);
        const std::lock_guard<std::mutex> lock(DialogMutex());
        const std::string leftovers = instance.balance().Leftovers();
        if (!leftovers.empty()) failure += " (left over: " + leftovers + ")";
        throw Error(ErrorKind::Module, failure);
    }

    // What the module added, as the host holds it.
    for (const HeldParam& held : instance.params().Held()) {
        ParamInfo info;
        info.index = held.index;
        info.type = held.paramType;
        info.name = held.name;
        if (held.paramType == vk::kParamTypePopup) {
            info.defaultValue = held.Definition().u.popup.defaultValue;
            // The count comes from the definition and the names from the held text, so a choice's
            // position plus 1 is its popup value.
            info.choices = SplitChoices(held.choiceNames, held.Definition().u.popup.numChoices);
        } else if (held.paramType == vk::kParamTypeCheckbox) {
            info.defaultValue = held.Definition().u.checkbox.defaultValue;
            info.label = held.label;
        } else if (held.paramType == vk::kParamTypeArbitrary && held.defaultValue != nullptr) {
            const char* text = static_cast<const char*>(held.defaultValue);
            // The default is read as text of at most kPathBlockSize bytes, so a block without a
            // terminator is not overrun.
            info.defaultText.assign(text, strnlen(text, vk::kPathBlockSize));
        }
        state_->params.push_back(std::move(info));
    }
}

Session::~Session() {
    if (state_ == nullptr || state_->tornDown) return;
    try {
        TearDown();
    } catch (...) {
        // A destructor reports nothing; TearDown is the call that says what was left.
    }
}

const std::string& Session::MatchName() const { return state_->instance->MatchName(); }
const std::vector<ParamInfo>& Session::Params() const { return state_->params; }
Instance& Session::instance() { return *state_->instance; }

// Popup values 1 and 2 come from the table. Others fall through: 0 reads as alpha, 3 as luma.
Method Session::GetMethod() const {
    const int32_t value = state_->instance->params().Method();
    for (const MethodEntry& entry : kMethods)
        if (entry.popupValue == value) return entry.method;
    // The module reads every entry above the first as luma.
    return value <= 1 ? Method::Alpha : Method::Luma;
}

void Session::SetMethod(Method method) {
    for (const MethodEntry& entry : kMethods)
        if (entry.method == method) state_->instance->params().SetMethod(entry.popupValue);
}

bool Session::Reverse() const { return state_->instance->params().Reverse() != 0; }
void Session::SetReverse(bool reverse) { state_->instance->params().SetReverse(reverse ? 1 : 0); }
std::string Session::MattePath() const { return state_->instance->params().MattePath(); }

// Runs the options dialog, the user's answer scripted as path (or the
// system's dialog when path is null), and checks that the module stored,
// flagged and registered a path.
std::string Session::RunDialog(const std::string* path) {
    Instance& instance = *state_->instance;
    const std::string shown = path != nullptr ? *path : std::string("the dialog");
    // One byte of the block is kept for the terminator, so a path of exactly kPathBlockSize bytes
    // is already too long.
    if (path != nullptr && path->size() >= vk::kPathBlockSize) {
        throw Error(ErrorKind::Usage, *path + ": a path holds at most " + std::to_string(vk::kPathBlockSize - 1) +
                                          " bytes");
    }
    const int32_t index = PathIndex(instance);
    // Cleared beforehand, so a changed flag found afterwards can only stem from this run of the
    // dialog.
    if (index >= 0) instance.params().Value(index).changeFlags = 0;
    instance.ClearMessage();
    int32_t err = 0;
    {
        // The lock covers both queuing the answer and running the dialog; otherwise another
        // session's dialog could take the queued path.
        const std::lock_guard<std::mutex> lock(DialogMutex());
        if (path != nullptr) {
            tarnview::control::QueueAccept(*path);
        } else {
            tarnview::control::SetInteractive(true);
        }
        err = instance.dialog().RunDialog();
        // Interactive mode belongs to the process, so it is switched off again before the lock
        // goes, or the next scripted dialog would wait for a user.
        tarnview::control::SetInteractive(false);
    }
    const std::string stored = instance.params().MattePath();
    const bool flagged = index >= 0 && (instance.params().Value(index).changeFlags & vk::kChangeFlagChanged) != 0;
    // Success needs all of these: no error, a stored path, the changed flag and, for a scripted
    // answer, exactly the path that was queued. Cancelling an interactive dialog also ends here
    // unless a path was stored and flagged.
    if (err != vk::kErrNone || stored.empty() || !flagged || (path != nullptr && stored != *path)) {
        const std::string message = instance.Message();
        throw Error(ErrorKind::Usage,
                    shown + ": the dialog did not take it" + (message.empty() ? std::string() : ": " + message));
    }
    // The path was taken but the registration disagrees, which is the effect's doing, hence a
    // Module error and not a Usage one.
    if (instance.registrations().RegisteredPath(vk::kFileRegistrationKey) != stored) {
        throw Error(ErrorKind::Module, shown + ": the effect did not register " + stored);
    }
    return stored;
}

void Session::ChooseMatte(const std::string& utf8Path) { (void)RunDialog(&utf8Path); }
std::string Session::ChooseMatteInteractively() { return RunDialog(nullptr); }

// Writes the held value directly: no dialog runs, and neither the changed flag nor the
// registration is checked.
void Session::SetMattePath(const std::string& utf8Path) { state_->instance->params().SetMattePath(utf8Path); }

// An index that exists but belongs to another parameter type runs out of the loop and throws like
// an unknown one.
int32_t Session::ValueOf(int32_t index) const {
    for (const ParamInfo& info : state_->params) {
        if (info.index != index) continue;
        const vk::ParamDef& value = state_->instance->params().Value(index);
        if (info.type == vk::kParamTypePopup) return value.u.popup.value;
        if (info.type == vk::kParamTypeCheckbox) return value.u.checkbox.value;
    }
    throw Error(ErrorKind::Usage, "no popup or checkbox at " + std::to_string(index));
}

void Session::SetValueOf(int32_t index, int32_t value) {
    for (const ParamInfo& info : state_->params) {
        if (info.index != index) continue;
        vk::ParamDef& record = state_->instance->params().Value(index);
        if (info.type == vk::kParamTypePopup) {
            const int32_t choices = int32_t(info.choices.size());
            // With two choices 0, 1 and 2 are accepted and 3 throws. The entries start at 1, but 0
            // is let through and GetMethod reads it as alpha.
            if (value < 0 || value > choices) {
                throw Error(ErrorKind::Usage,
                            "method " + std::to_string(value) + ": expected 0 to " + std::to_string(choices));
            }
            record.u.popup.value = value;
            return;
        }
        if (info.type == vk::kParamTypeCheckbox) {
            record.u.checkbox.value = value;
            return;
        }
    }
    throw Error(ErrorKind::Usage, "no popup or checkbox at " + std::to_string(index));
}

// The hostsim:: prefix is needed here and in the next members: inside the class the plain name
// would find the member itself.
std::string Session::ProjectText() const { return hostsim::ProjectText(*state_->instance); }

void Session::ApplyProjectText(const std::string& text, const std::string& nameForMessages) {
    hostsim::ApplyProjectText(*state_->instance, text, nameForMessages);
}

void Session::SaveProject(const std::string& utf8Path) const { hostsim::SaveProject(*state_->instance, utf8Path); }
void Session::LoadProject(const std::string& utf8Path) {
    Instance& instance = *state_->instance;
    hostsim::LoadProject(instance, utf8Path);
    // A relative matte path belongs to the project's folder, wherever the host
    // runs: it is registered resolved, so the module's refresh renders that file.
    const std::string stored = instance.params().MattePath();
    const std::filesystem::path matte = PathFromUtf8(stored);
    const std::filesystem::path folder = PathFromUtf8(utf8Path).parent_path();
    // An empty or absolute path needs no resolving, and a project given by bare file name has no
    // folder to resolve against.
    if (stored.empty() || !matte.is_relative() || folder.empty()) return;
    // Folder /jobs/a with matte ../m/x.png becomes /jobs/m/x.png. The normalising works on the
    // text alone, so the file need not exist.
    const std::string resolved = Utf8FromPath((folder / matte).lexically_normal());
    if (resolved.size() >= vk::kPathBlockSize) {
        throw Error(ErrorKind::Project, utf8Path + ": the matte path " + stored + " from the project's folder, " +
                                            resolved + ", is longer than " +
                                            std::to_string(vk::kPathBlockSize - 1) + " bytes");
    }
    // Only the registration gets the resolved path; the held parameter keeps the relative text it
    // was loaded with.
    instance.registrations().RegisterFile(vk::kFileRegistrationKey, resolved);
}

Frame Session::RenderFrame(const Image& layer, const FrameOptions& options) {
    Instance& instance = *state_->instance;
    CheckLayerSize(layer.width, layer.height);
    // Starting the product with a size_t keeps it from wrapping in 32 bits. The buffer must hold
    // exactly four bytes a pixel with no row padding.
    if (layer.rgba.size() != size_t{4} * layer.width * layer.height) {
        throw Error(ErrorKind::Usage, "a layer of " + std::to_string(layer.width) + " x " +
                                          std::to_string(layer.height) + " cannot be rendered");
    }
    CheckRatio("downsample", options.downsampleX);
    CheckRatio("downsample", options.downsampleY);
    // Ratios may shrink but not enlarge: 1/2 and 2/2 pass, 2/1 throws.
    if (options.downsampleX.num > options.downsampleX.den || options.downsampleY.num > options.downsampleY.den) {
        throw Error(ErrorKind::Usage, "downsample: at most 1/1");
    }
    // An aspect given in the options wins over the one the image carries.
    const vk::Rational aspect = options.pixelAspect.value_or(vk::Rational{layer.parNum, layer.parDen});
    CheckRatio("pixel aspect", aspect);

    Worlds& worlds = instance.worlds();
    worlds.MakeLayer(layer, options.downsampleX, options.downsampleY);
    // The size is read back from the made layer because downsampling may have changed it; the
    // output must match that size and not the image's.
    const uint32_t w = uint32_t(worlds.Layer().width);
    const uint32_t h = uint32_t(worlds.Layer().height);
    worlds.MakeOutput(w, h);
    Frame frame = RenderMadeLayer(aspect, options);
    frame.output.width = w;
    frame.output.height = h;
    frame.output.parNum = aspect.num;
    frame.output.parDen = aspect.den;
    frame.output.rgba = SwapRedBlue(worlds.OutputPixels());
    frame.layer.width = w;
    frame.layer.height = h;
    // Read after the render, so the returned layer shows the world as the module left it. Taking
    // one run of 4 * w * h bytes relies on the layer's rows lying without gaps.
    frame.layer.rgba = SwapRedBlue(
        FrameBytes(worlds.Layer().data, worlds.Layer().data + size_t{4} * w * h));
    return frame;
}

Frame Session::RenderRows(uint32_t width, uint32_t height, const uint8_t* layer, size_t layerRowBytes,
                          uint8_t* output, size_t outputRowBytes, const FrameOptions& options, RowOrder order) {
    Instance& instance = *state_->instance;
    CheckLayerSize(width, height);
    const size_t rowBytes = size_t{4} * width;
    if (layer == nullptr || output == nullptr || layerRowBytes < rowBytes || outputRowBytes < rowBytes) {
        throw Error(ErrorKind::Usage, "the layer's or the output's rows are missing or shorter than the layer");
    }
    if (layerRowBytes > size_t(INT32_MAX) || outputRowBytes > size_t(INT32_MAX)) {
        throw Error(ErrorKind::Usage, "rows more than 2 GiB apart cannot be rendered");
    }
    const auto span = [&](const uint8_t* rows, size_t stride) {
        // The end is one past the last pixel; the last row counts only its pixels and not its full
        // stride. Width 100, height 3 and stride 500 span 2 * 500 + 400 = 1400 bytes.
        return std::pair{reinterpret_cast<uintptr_t>(rows),
                         reinterpret_cast<uintptr_t>(rows) + (height - 1) * stride + rowBytes};
    };
    // Rendering in place is allowed only when both start and stride agree, so that each output row
    // is its own layer row.
    const bool inPlace = layer == output && layerRowBytes == outputRowBytes;
    const auto [layerStart, layerEnd] = span(layer, layerRowBytes);
    const auto [outputStart, outputEnd] = span(output, outputRowBytes);
    // The ranges are half open, so buffers that merely touch pass. Rows that interleave, such as
    // the left and right halves of one wide picture, are refused although no pixel is shared.
    if (!inPlace && layerStart < outputEnd && outputStart < layerEnd) {
        throw Error(ErrorKind::Usage, "the output's rows overlap the layer's without being the same rows");
    }
    const vk::Rational full{1, 1};
    // Equal parts such as 2/2 count as full size; the zero tests are there because 0/0 would also
    // compare equal.
    if (options.downsampleX.num != options.downsampleX.den || options.downsampleY.num != options.downsampleY.den ||
        options.downsampleX.den == 0 || options.downsampleY.den == 0) {
        throw Error(ErrorKind::Usage, "downsample: rows are rendered at 1/1 only");
    }
    const vk::Rational aspect = options.pixelAspect.value_or(full);
    CheckRatio("pixel aspect", aspect);

    Worlds& worlds = instance.worlds();
    // The in-record keeps its ratios between commands, so a downsampled frame before this one
    // would otherwise still show.
    instance.In().downsampleX = instance.In().downsampleY = full;
    if (order == RowOrder::Bgra) {
        // Here the module works on the caller's own rows with no copy in or out.
        worlds.BorrowLayer(width, height, layer, layerRowBytes);
        worlds.BorrowOutput(width, height, output, outputRowBytes);
        // The records must not point at the caller's rows once this returns.
        struct Release {
            Worlds& worlds;
            ~Release() { worlds.DropBorrowed(); }
        } release{worlds};
        // The frame is complete before release runs its destructor, which drops the borrowed rows
        // even if the render throws.
        return RenderMadeLayer(aspect, options);
    }

    // The worlds of the frame before serve again when nothing has touched
    // their records: every layer pixel is written here, the output cleared.
    State& state = *state_;
    // On the first frame rowsLayer is all zero; its width of 0 never equals a checked width, so a
    // new layer is made.
    if (!SameRecord(worlds.Layer(), state.rowsLayer) || uint32_t(state.rowsLayer.width) != width ||
        uint32_t(state.rowsLayer.height) != height) {
        worlds.MakeLayer(width, height, nullptr);
        state.rowsLayer = worlds.Layer();
    }
    if (SameRecord(worlds.Output(), state.rowsOutput) && uint32_t(state.rowsOutput.width) == width &&
        uint32_t(state.rowsOutput.height) == height) {
        // A fresh output is made by MakeOutput, a reused one still holds the previous frame and is
        // wiped. The single memset relies on its rows being packed at rowBytes.
        std::memset(state.rowsOutput.data, 0, rowBytes * height);
    } else {
        state.rowsOutput = worlds.MakeOutput(width, height);
    }
    const vk::EffectWorld& made = worlds.Layer();
    // The whole layer is copied out before anything is written to output, so rendering in place
    // works on this path too.
    CopySwappingRedBlue(layer, ptrdiff_t(layerRowBytes), made.data, made.rowbytes, width, height);
    Frame frame = RenderMadeLayer(aspect, options);
    const vk::EffectWorld& keyed = worlds.Output();
    // Copied back whatever the module answered; the caller must look at frame.result before using
    // the rows.
    CopySwappingRedBlue(keyed.data, keyed.rowbytes, output, ptrdiff_t(outputRowBytes), width, height);
    return frame;
}

Frame Session::RenderMadeLayer(vk::Rational aspect, const FrameOptions& options) {
    Instance& instance = *state_->instance;
    MediaRendering& media = instance.media();
    instance.In().pixelAspectRatio = aspect;
    // Registers the file without touching the held path, so frame.mattePath below still reports
    // the parameter. The registration stays in force for later frames.
    if (options.registeredMatte) instance.registrations().RegisterFile(vk::kFileRegistrationKey, *options.registeredMatte);

    // The journal holds one frame's conversation at a time.
    instance.journal().Clear();
    instance.ClearMessage();
    // The decode count and black-output mark are judged after the call, so those of the frame
    // before must be gone.
    media.ClearSeen();

    Frame frame;
    // Null params makes Call pass the instance's held values.
    frame.result = instance.Call(vk::kCmdRender, nullptr, &instance.worlds().Output());
    frame.message = instance.Message();
    frame.mattePath = instance.params().MattePath();
    const MediaRendering::Seen& seen = media.seen();
    if (!frame.mattePath.empty()) {
        // The matte counts as used only if something was decoded, the output is not opaque black
        // and the render succeeded. With no path held, neither matteHad nor matteProblem is set.
        frame.matteHad = seen.decodes > 0 && !seen.outputOpaqueBlack && frame.result == vk::kErrNone;
        if (!frame.matteHad) {
            // The most specific cause comes first: a decode error also explains a failed render.
            // The last branch is left for a successful render in which nothing was decoded.
            if (!seen.decodeError.empty()) {
                frame.matteProblem = seen.decodeError;
            } else if (seen.outputOpaqueBlack) {
                frame.matteProblem = "it could not be fitted to the layer";
            } else if (frame.result != vk::kErrNone) {
                frame.matteProblem = "the render failed";
            } else {
                frame.matteProblem = "the module did not ask for it";
            }
        }
    }
    return frame;
}

// A second call returns at once, so leftovers are reported a single time.
void Session::TearDown() {
    Instance& instance = *state_->instance;
    if (state_->tornDown) return;
    // Set before the steps that follow, so that the throw at the end does not lead the destructor
    // to repeat them.
    state_->tornDown = true;
    // Parameters go back while the module is still set up, ahead of global setdown. ~Instance
    // calls ReleaseParams again later, so it has to tolerate a second call.
    instance.params().ReleaseParams();
    (void)instance.Call(vk::kCmdGlobalSetdown);
    std::string leftovers;
    {
        const std::lock_guard<std::mutex> lock(DialogMutex());
        leftovers = instance.balance().Leftovers();
    }
    if (!leftovers.empty()) throw Error(ErrorKind::Balance, "the module left things behind: " + leftovers);
}

}  // namespace hostsim
