// varnelkey.so driven through its frei0r entry points, as a host does, with
// every keyed frame checked against the module hosted directly by a Session.
#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/core/session.h"
#include "hostsim/codecs/codec.h"
#include "tests/support/module_under_test.h"

namespace {

// The plug-in's entry points, resolved from the built file.
struct Plugin {
    void* handle = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

    Plugin() {
        const std::string path = testsupport::BinDir() + "/varnelkey.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        Resolve(init, "f0r_init");
        Resolve(deinit, "f0r_deinit");
        Resolve(construct, "f0r_construct");
        Resolve(destruct, "f0r_destruct");
        Resolve(setParam, "f0r_set_param_value");
        Resolve(getParam, "f0r_get_param_value");
        Resolve(update, "f0r_update");
    }
    ~Plugin() {
        if (handle != nullptr) dlclose(handle);
    }
    template <typename Fn>
    void Resolve(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(handle, name));
    }
    bool Complete() const { return init && deinit && construct && destruct && setParam && getParam && update; }

    void SetMatte(f0r_instance_t instance, const std::string& path) const {
        f0r_param_string text = const_cast<char*>(path.c_str());
        setParam(instance, &text, 0);
    }
    void SetNumber(f0r_instance_t instance, int index, double value) const { setParam(instance, &value, index); }
};

Plugin& ThePlugin() {
    static Plugin plugin;
    return plugin;
}

std::string Example(const std::string& name) { return testsupport::SourceDir() + "/examples/" + name; }

hostsim::Image ExampleLayer() { return hostsim::ReadImage(Example("layer.png")); }

// The layer with its colours turned a little, so that frames differ.
hostsim::Image Variant(const hostsim::Image& layer, int n) {
    hostsim::Image out = layer;
    for (size_t i = 0; i < out.rgba.size(); ++i)
        if (i % 4 != 3) out.rgba[i] = uint8_t(out.rgba[i] + 37 * n);
    return out;
}

struct Key {
    std::string matte;  // "" for none
    double method;
    double reverse;
};

// What the module makes of a frame when hosted directly, the matte chosen
// through its dialog as varnel-host render does.
std::vector<uint8_t> Reference(const hostsim::Image& layer, const Key& key) {
    hostsim::Session session(testsupport::BuiltModule());
    if (!key.matte.empty()) session.ChooseMatte(key.matte);
    session.SetMethod(key.method >= 0.5 ? hostsim::Method::Luma : hostsim::Method::Alpha);
    session.SetReverse(key.reverse >= 0.5);
    const hostsim::FrameBytes keyed = session.RenderFrame(layer).output.rgba;
    session.TearDown();
    return std::vector<uint8_t>(keyed.begin(), keyed.end());
}

std::vector<uint8_t> Keyed(const Plugin& plugin, f0r_instance_t instance, const hostsim::Image& layer) {
    std::vector<uint32_t> in(size_t{layer.width} * layer.height), out(in.size(), 0x12345678u);
    std::memcpy(in.data(), layer.rgba.data(), layer.rgba.size());
    plugin.update(instance, 0.0, in.data(), out.data());
    std::vector<uint8_t> bytes(layer.rgba.size());
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

class Frei0rEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ThePlugin().handle != nullptr) << dlerror();
        ASSERT_TRUE(ThePlugin().Complete());
        unsetenv("VARNEL_KEY_MODULE");
        ASSERT_EQ(ThePlugin().init(), 1);
    }
    void TearDown() override { ThePlugin().deinit(); }
};

// Instances keying on several threads at once stay apart: each gets exactly
// the frames the module makes for its own matte, method and reversal.
TEST_F(Frei0rEntryPoints, InstancesOnSeveralThreadsKeyIndependently) {
    const Plugin& plugin = ThePlugin();
    const hostsim::Image layer = ExampleLayer();
    const std::vector<Key> keys = {
        {Example("matte-alpha-portrait.png"), 0.0, 0.0},  {Example("matte-alpha-landscape.png"), 0.3, 1.0},
        {Example("matte-luma-portrait.png"), 0.5, 0.0},   {Example("matte-luma-landscape.png"), 1.0, 1.0},
        {"", 1.0, 1.0},
    };
    constexpr int kFrames = 3;
    std::vector<std::vector<std::vector<uint8_t>>> expected(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        for (int f = 0; f < kFrames; ++f) expected[k].push_back(Reference(Variant(layer, f), keys[k]));

    std::vector<std::vector<std::vector<uint8_t>>> got(keys.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < keys.size(); ++k) {
        threads.emplace_back([&, k] {
            f0r_instance_t instance = plugin.construct(layer.width, layer.height);
            if (instance == nullptr) return;
            for (int f = 0; f < kFrames; ++f) {
                // Every parameter before every frame, as MLT sets them.
                plugin.SetMatte(instance, keys[k].matte);
                plugin.SetNumber(instance, 1, keys[k].method);
                plugin.SetNumber(instance, 2, keys[k].reverse);
                got[k].push_back(Keyed(plugin, instance, Variant(layer, f)));
            }
            plugin.destruct(instance);
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t k = 0; k < keys.size(); ++k) {
        ASSERT_EQ(got[k].size(), size_t{kFrames}) << "instance " << k << " was not made";
        for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(got[k][f] == expected[k][f]) << "instance " << k << " frame " << f;
    }
}

// One instance whose matte changes between frames, as a keyframed parameter
// does: each frame keys with the matte the effect holds at that moment.
TEST_F(Frei0rEntryPoints, MatteChangesTakeEffectFromTheNextFrame) {
    const Plugin& plugin = ThePlugin();
    const hostsim::Image layer = ExampleLayer();
    const std::string a = Example("matte-alpha-portrait.png"), b = Example("matte-luma-portrait.png");
    const std::string tooLong = "/" + std::string(300, 'x') + ".png";
    struct Step {
        std::string set;     // the matte the host sets before the frame
        std::string keyed;   // the matte the frame is keyed with
    };
    // A path the effect refuses is not stored: it goes on with what it held.
    const std::vector<Step> steps = {{a, a}, {b, b}, {tooLong, b}, {"", ""}, {tooLong, ""}, {a, a}};
    f0r_instance_t instance = plugin.construct(layer.width, layer.height);
    ASSERT_NE(instance, nullptr);
    plugin.SetNumber(instance, 1, 0.0);
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < steps.size(); ++i) {
        plugin.SetMatte(instance, steps[i].set);
        const hostsim::Image frame = Variant(layer, int(i));
        EXPECT_TRUE(Keyed(plugin, instance, frame) == Reference(frame, {steps[i].keyed, 0.0, 0.0})) << "step " << i;
        // What the host set is what it reads back.
        char* text = nullptr;
        plugin.getParam(instance, &text, 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), steps[i].set);
    }
    plugin.destruct(instance);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The refused path is reported once, though it was set twice.
    EXPECT_EQ(errors, "varnelkey: matte " + tooLong + ": a path holds at most 259 bytes; the effect keeps " + b +
                          "\n");
}

// Without a module f0r_init fails with one line, and nothing the host calls
// afterwards crashes; a later f0r_init with the module works again.
TEST_F(Frei0rEntryPoints, WithoutTheModuleEveryCallIsSafe) {
    const Plugin& plugin = ThePlugin();
    plugin.deinit();
    const std::string missing = testsupport::BinDir() + "/no-such-module.so";
    setenv("VARNEL_KEY_MODULE", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(plugin.init(), 0);
    f0r_instance_t instance = plugin.construct(64, 64);
    EXPECT_EQ(instance, nullptr);
    plugin.SetMatte(instance, Example("matte-alpha-portrait.png"));
    char* text = nullptr;
    plugin.getParam(instance, &text, 0);
    std::vector<uint32_t> in(64 * 64, 0xFF00FF00u), out(in.size(), 7);
    plugin.update(instance, 0.0, in.data(), out.data());
    plugin.destruct(instance);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "varnelkey: cannot load the keying module: " + missing + ": no such file\n");
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(out[0], 7u);

    unsetenv("VARNEL_KEY_MODULE");
    EXPECT_EQ(plugin.init(), 1);
    instance = plugin.construct(64, 64);
    EXPECT_NE(instance, nullptr);
    plugin.destruct(instance);
}

// A host that lets go of the plug-in before its last instance: the instance
// keeps the module loaded and goes on keying until it is destroyed.
TEST_F(Frei0rEntryPoints, AnInstanceOutlivingDeinitKeepsWorking) {
    const Plugin& plugin = ThePlugin();
    const hostsim::Image layer = ExampleLayer();
    const Key key{Example("matte-luma-landscape.png"), 1.0, 0.0};
    const std::vector<uint8_t> expected = Reference(layer, key);
    f0r_instance_t instance = plugin.construct(layer.width, layer.height);
    ASSERT_NE(instance, nullptr);
    plugin.SetMatte(instance, key.matte);
    plugin.SetNumber(instance, 1, key.method);
    plugin.deinit();
    EXPECT_TRUE(Keyed(plugin, instance, layer) == expected);
    plugin.destruct(instance);
    EXPECT_EQ(plugin.init(), 1);
}

// Frame sizes the host cannot key are refused at construction, each size
// reported once.
TEST_F(Frei0rEntryPoints, SizesBeyondTheHostsLimitsAreRefused) {
    const Plugin& plugin = ThePlugin();
    struct Size {
        unsigned width, height;
    };
    const std::vector<Size> sizes = {{0, 0}, {0, 16}, {16385, 8}, {8, 16385}, {16384, 16384}};
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round)
        for (const Size& s : sizes) EXPECT_EQ(plugin.construct(s.width, s.height), nullptr) << s.width << "x" << s.height;
    const std::string errors = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (char c : errors) lines += c == '\n';
    EXPECT_EQ(lines, sizes.size()) << errors;
    EXPECT_NE(errors.find("varnelkey: frames of 16385 x 8 cannot be keyed (at most 16384 a side and 67108864 pixels)\n"),
              std::string::npos)
        << errors;
    // The largest sizes that are allowed still make an instance.
    f0r_instance_t wide = plugin.construct(16384, 8);
    EXPECT_NE(wide, nullptr);
    plugin.destruct(wide);
}

}  // namespace
