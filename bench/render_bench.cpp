// Whole 1920 x 1080 renders through the stand-in host and the built module:
// a matte of the layer's size (the decoded buffer is used as it is) against
// one that must be fitted (a second world, a fill and a scaled copy). The
// host keeps the decoded matte while its file is unchanged, so after the
// first frame each render copies the kept picture into the matte world.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/core/session.h"
#include "hostsim/services/services.h"
#include "hostsim/loader/module_loader.h"
#include "hostsim/codecs/codec.h"
#include "hostsim/services/worlds.h"
#include "hostsim/services/parameters.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

hostsim::LoadedModule& Module() {
    static std::unique_ptr<hostsim::LoadedModule> module =
        hostsim::LoadedModule::Load(std::string(VARNEL_BIN_DIR) + "/" + VARNEL_MODULE_FILE);
    return *module;
}

// A matte file of the given size, PNG, alpha varying along each row.
std::string MatteFile(uint32_t w, uint32_t h) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("varnel-bench-" + std::to_string(w) + "x" + std::to_string(h) + ".png"))
                                 .string();
    hostsim::Image picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.resize(size_t{4} * w * h);
    hostsim::FrameBytes& rgba = picture.rgba;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 200;
        rgba[i + 3] = uint8_t(i / 4 % 256);
    }
    hostsim::WriteImage(path, picture);
    return path;
}

void RenderFrames(benchmark::State& state, uint32_t matteW, uint32_t matteH) {
    const std::string matte = MatteFile(matteW, matteH);
    hostsim::Session session(Module());
    hostsim::Instance& instance = session.instance();
    std::vector<uint8_t> layer(size_t{4} * kW * kH, 0x60);
    instance.worlds().MakeLayer(kW, kH, layer.data());
    instance.worlds().MakeOutput(kW, kH);
    instance.params().SetMattePath(matte);
    instance.registrations().RegisterFile(vk::kFileRegistrationKey, matte);
    for (auto _ : state) {
        instance.journal().Clear();
        if (instance.Call(vk::kCmdRender, nullptr, &instance.worlds().Output()) != vk::kErrNone) {
            state.SkipWithError("render failed");
            break;
        }
    }
    session.TearDown();
    std::filesystem::remove(matte);
}

void BM_RenderIdentityMatte(benchmark::State& state) { RenderFrames(state, kW, kH); }
void BM_RenderFittedMatte(benchmark::State& state) { RenderFrames(state, 1280, 1024); }
BENCHMARK(BM_RenderIdentityMatte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFittedMatte)->Unit(benchmark::kMillisecond);

}  // namespace
