#include "fuzz/host_entry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "hostsim/codecs/codec.h"
#include "hostsim/core/error.h"
#include "hostsim/core/instance.h"
#include "hostsim/core/session.h"
#include "hostsim/io/path.h"
#include "hostsim/projects/project.h"
#include "hostsim/loader/load_error.h"
#include "hostsim/loader/module_file.h"
#include "hostsim/loader/registration.h"
#include "hostsim/services/arbitrary_data.h"
#include "hostsim/services/parameters.h"
#include "hostsim/services/string_tables.h"
#include "module/entry/effect_main.h"
#include "module/resources/registration_list.h"

namespace fuzzentry {
namespace {

using Bytes = std::span<const uint8_t>;

std::string Text(Bytes bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

[[noreturn]] void Finding(const std::string& what) { throw std::logic_error(what); }

// Tears the session down and insists on a zero balance: a leftover is a finding.
void TearDownBalanced(hostsim::Session& session) {
    try {
        session.TearDown();
    } catch (const hostsim::Error& e) {
        Finding(std::string("tear-down: ") + e.what());
    }
}

hostsim::Session NewSession(hostsim::SessionOptions options = {}) {
    return hostsim::Session(&EffectMain, vk::registration::kMatchName, std::move(options));
}

// A folder of this process's own for the files a target writes, removed at exit.
class Scratch {
public:
    Scratch() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("varnel-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path(const std::string& name) const { return hostsim::Utf8FromPath(folder_ / name); }

private:
    std::filesystem::path folder_;
};

Scratch& ScratchFolder() {
    static Scratch scratch;
    return scratch;
}

// --- projects ---------------------------------------------------------------------

// Applies the bytes as project text to a fresh session. Refused: the values
// are exactly as before. Taken: they are the project's.
bool RunProject(Bytes bytes) {
    const std::string text = Text(bytes);
    hostsim::Session session = NewSession();
    // Values other than the defaults, so that a partial apply shows.
    session.SetMethod(hostsim::Method::Luma);
    session.SetReverse(true);
    session.SetMattePath("before.png");
    const std::string before = session.ProjectText();
    bool applied = false;
    try {
        session.ApplyProjectText(text, "fuzz.json");
        applied = true;
    } catch (const hostsim::Error& e) {
        if (std::string(e.what()).empty()) Finding("a refused project without a message");
        if (session.ProjectText() != before) Finding("a refused project changed the values");
    }
    if (applied) {
        // What was taken is what the text holds (the path up to its end within the block).
        const nlohmann::json json = nlohmann::json::parse(text);
        std::string flat;
        if (!hostsim::DecodeBase64(json.at("mattePath").at("base64").get<std::string>(), flat) ||
            flat.size() != vk::kPathBlockSize)
            Finding("a project was applied with an unusable path value");
        const std::string path(flat.c_str(), strnlen(flat.c_str(), vk::kPathBlockSize - 1));
        const auto number = [&](const char* key) -> int32_t {
            const nlohmann::json& v = json.at(key);
            return v.is_boolean() ? int32_t(v.get<bool>()) : v.get<int32_t>();
        };
        hostsim::Instance& instance = session.instance();
        if (instance.params().Method() != number("method") || instance.params().Reverse() != number("reverse") ||
            session.MattePath() != path)
            Finding("a project was applied only in part");
    }
    TearDownBalanced(session);
    return applied;
}

// --- catalogues ---------------------------------------------------------------------

// Loads the bytes as a catalogue. Refused: the catalogue in use stays. Taken:
// a session set up with it has the module's parameters, translated.
bool RunCatalogue(Bytes bytes) {
    const std::string text = Text(bytes);
    const std::map<std::string, std::string> previous{{"Method", "previous"}};
    {
        hostsim::Instance instance(&EffectMain, vk::registration::kMatchName);
        instance.strings().SetCatalogue(previous);
        try {
            instance.strings().LoadCatalogueText(text, "fuzz.json");
        } catch (const hostsim::Error& e) {
            if (std::string(e.what()).empty()) Finding("a refused catalogue without a message");
            if (instance.strings().Catalogue() != previous) Finding("a refused catalogue replaced the one in use");
            return false;
        }
    }
    // Taken: the module is set up speaking it, as a host does with a catalogue file.
    const std::string path = ScratchFolder().Path("catalogue.json");
    {
        std::ofstream file(hostsim::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
        file.write(text.data(), std::streamsize(text.size()));
        if (!file) throw std::runtime_error("cannot write " + path);
    }
    hostsim::SessionOptions options;
    options.catalogue = path;
    std::unique_ptr<hostsim::Session> session;
    try {
        session = std::make_unique<hostsim::Session>(&EffectMain, vk::registration::kMatchName, options);
    } catch (const hostsim::Error& e) {
        // The module may refuse to set up in a language it cannot use, and
        // must give everything back when it does.
        if (std::string(e.what()).find("left over") != std::string::npos) Finding(e.what());
        return false;
    }
    for (const hostsim::ParamInfo& info : session->Params()) {
        if (info.type != vk::kParamTypePopup) continue;
        const hostsim::HeldParam* held = session->instance().params().HeldAt(info.index);
        if (held == nullptr || int32_t(info.choices.size()) != held->Definition().u.popup.numChoices)
            Finding("a translated popup's entries disagree with its number of choices");
    }
    TearDownBalanced(*session);
    return true;
}

// --- registration lists and module files ----------------------------------------------

bool RunRegistration(Bytes bytes) {
    bool decoded = false;
    try {
        (void)hostsim::DecodeRegistration(bytes);
        decoded = true;
    } catch (const hostsim::LoadError&) {
    }
    try {
        if (const auto section = hostsim::FindElfSection(bytes, ".pipl")) {
            (void)hostsim::DecodeRegistration(*section);
            decoded = true;
        }
    } catch (const hostsim::LoadError&) {
    }
    try {
        if (const auto resource = hostsim::FindPeResource(bytes, u"PIPL", 16000)) {
            (void)hostsim::DecodeRegistration(*resource);
            decoded = true;
        }
    } catch (const hostsim::LoadError&) {
    }
    return decoded;
}

// --- sessions ---------------------------------------------------------------------------

// Two mattes written once: one 2:1 like the layers it is chosen for, one not.
constexpr uint32_t kWideW = 32, kWideH = 16;
constexpr uint32_t kTallW = 12, kTallH = 40;

hostsim::Image Gradient(uint32_t width, uint32_t height) {
    hostsim::Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &picture.rgba[(size_t{y} * width + x) * 4];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x + y) * 7);
            p[3] = uint8_t((x ^ y) * 16);
        }
    }
    return picture;
}

struct Mattes {
    std::string wide, tall;
    Mattes() : wide(ScratchFolder().Path("wide.png")), tall(ScratchFolder().Path("tall.tga")) {
        hostsim::WriteImage(wide, Gradient(kWideW, kWideH));
        hostsim::WriteImage(tall, Gradient(kTallW, kTallH));
    }
};

const Mattes& SessionMattes() {
    static const Mattes mattes;
    return mattes;
}

// Ratios as a host may send them, a few it must refuse among them.
constexpr vk::Rational kDownsamples[] = {{1, 1}, {1, 2}, {1, 3}, {2, 3}, {1, 4}, {3, 4}, {1, 64}, {0, 1}, {2, 1}, {1, 0}};
constexpr vk::Rational kAspects[] = {{1, 1}, {4, 3}, {10, 11}, {2, 1}, {1, 2}, {0, 1}, {1, 0}};

// Bytes 0-7 choose, the rest is the flat path value:
//   0, 1  layer width and height (1..64; with the wide matte 2:1, up to 64 x 32)
//   2, 3  downsample x and y (kDownsamples), 4 pixel aspect (unset, or kAspects)
//   5     bit 0 luma, bit 1 reverse, bit 2 seed of the layer's pixels
//   6     the matte: 0 the flat bytes, 1 the wide matte set as the path,
//         2 the tall matte set as the path, 3 the tall matte set and the
//         wide one registered for the frame (the module refreshes a path it
//         holds), 4 the flat bytes and the tall matte registered
//   7     reserved
bool RunSession(Bytes bytes) {
    constexpr size_t kChoices = 8;
    constexpr size_t kMaxFlat = 600;
    uint8_t choice[kChoices] = {};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kChoices), choice);
    const Bytes flat = bytes.size() > kChoices ? bytes.subspan(kChoices, std::min(bytes.size() - kChoices, kMaxFlat))
                                               : Bytes{};
    const Mattes& mattes = SessionMattes();
    const int matte = choice[6] % 5;
    uint32_t width = 1 + choice[0] % 64;
    uint32_t height = 1 + choice[1] % 64;
    if (matte == 1 || matte == 3) {
        height = 1 + choice[1] % 32;
        width = 2 * height;
    }
    hostsim::FrameOptions options;
    options.downsampleX = kDownsamples[choice[2] % std::size(kDownsamples)];
    options.downsampleY = kDownsamples[choice[3] % std::size(kDownsamples)];
    if (choice[4] % (std::size(kAspects) + 1) != 0) options.pixelAspect = kAspects[choice[4] % (std::size(kAspects) + 1) - 1];

    hostsim::Image layer = Gradient(width, height);
    if (choice[5] & 4) std::reverse(layer.rgba.begin(), layer.rgba.end());

    hostsim::Session session = NewSession();
    session.SetMethod(choice[5] & 1 ? hostsim::Method::Luma : hostsim::Method::Alpha);
    session.SetReverse((choice[5] & 2) != 0);
    hostsim::Instance& instance = session.instance();
    if (matte == 0 || matte == 4) {
        // The module's rebuild of the flat bytes becomes the path value.
        void* value = nullptr;
        const int32_t err = instance.arb().ArbUnflatten(uint32_t(flat.size()), flat.data(), &value);
        if (err == vk::kErrNone && value != nullptr) {
            instance.params().AdoptMatteValue(value);
        } else if (value != nullptr) {
            instance.arb().ArbDispose(value);
        }
        if (matte == 4) options.registeredMatte = mattes.tall;
    } else if (matte == 1 || matte == 2) {
        session.SetMattePath(matte == 1 ? mattes.wide : mattes.tall);
    } else {
        session.SetMattePath(mattes.tall);
        options.registeredMatte = mattes.wide;
    }

    bool rendered = false;
    try {
        const hostsim::Frame frame = session.RenderFrame(layer, options);
        rendered = true;
        if (frame.output.width != frame.layer.width || frame.output.height != frame.layer.height ||
            frame.output.rgba.size() != size_t{frame.output.width} * frame.output.height * 4)
            Finding("the keyed frame is not the size of the layer rendered");
        if (frame.matteHad && frame.mattePath.empty()) Finding("a matte was keyed with no path");
        if (!frame.mattePath.empty() && !frame.matteHad && frame.result == vk::kErrNone && frame.matteProblem.empty())
            Finding("a matte path was set, not keyed, and nothing said why");
    } catch (const hostsim::Error& e) {
        if (std::string(e.what()).empty()) Finding("a refused frame without a message");
    }
    TearDownBalanced(session);
    return rendered;
}

struct Target {
    std::string_view name;
    bool (*run)(Bytes);
};

const Target kTargets[] = {
    {"project", &RunProject},
    {"catalogue", &RunCatalogue},
    {"registration", &RunRegistration},
    {"session", &RunSession},
};

}  // namespace

const std::vector<std::string_view>& HostTargets() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const Target& t : kTargets) out.push_back(t.name);
        return out;
    }();
    return names;
}

bool RunHostTarget(std::string_view target, std::span<const uint8_t> bytes) {
    for (const Target& t : kTargets)
        if (t.name == target) return t.run(bytes);
    throw std::logic_error("no such fuzz target: " + std::string(target));
}

}  // namespace fuzzentry
