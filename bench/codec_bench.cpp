// PNG encoding of a 3840 x 2160 photograph-like frame (with and without
// grain): stb_image_write against the host's writer at fixed filters, the
// per-row choice of Sub or Up, and fast zlib levels, on one thread and with
// the deflate split across all of them, from RGBA and BGRA rows; and the
// table's PNG decoding of the host's own file into either order. Each
// benchmark reports the encoded size (bytes) and its share of the raw RGBA
// (ratio).
//
// Compare as ratios within one run, interleaved, medians:
//   codec_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//               --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/codecs/codec.h"
#include "hostsim/codecs/formats.h"
#include "stb/stb_image_resize.h"
#include "stb/stb_image_write.h"

namespace {

constexpr uint32_t kWidth = 3840, kHeight = 2160;

// The sample layer scaled up six times: smooth regions and edges, as a
// photograph has; with grain (noise of +-2 on every colour), as a sensor's
// frame has, or without.
hostsim::Image MakeFrame(bool grain) {
    const hostsim::Image layer = hostsim::ReadImage(VARNEL_SOURCE_DIR "/examples/layer.png");
    hostsim::Image out;
    out.width = kWidth;
    out.height = kHeight;
    out.rgba.resize(size_t{kWidth} * kHeight * 4);
    stbir_resize_uint8(layer.rgba.data(), int(layer.width), int(layer.height), 0, out.rgba.data(), int(kWidth),
                       int(kHeight), 0, 4);
    uint32_t state = 1;
    for (size_t i = 0; grain && i < out.rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        state = state * 1103515245u + 12345u;
        const int v = int(out.rgba[i]) + int((state >> 16) % 5) - 2;
        out.rgba[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return out;
}

const hostsim::Image& Frame(bool grain = true) {
    static const hostsim::Image grainy = MakeFrame(true);
    static const hostsim::Image clean = MakeFrame(false);
    return grain ? grainy : clean;
}

void Report(benchmark::State& state, size_t bytes) {
    state.counters["bytes"] = double(bytes);
    state.counters["ratio"] = double(bytes) / double(Frame().rgba.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Frame().rgba.size()));
}

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void BM_StbImageWrite(benchmark::State& state) {
    const hostsim::Image& frame = Frame(state.range(0) != 0);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        stbi_write_png_to_func(&Append, &out, int(frame.width), int(frame.height), 4, frame.rgba.data(),
                               int(frame.width * 4));
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, out.size());
}
BENCHMARK(BM_StbImageWrite)->ArgName("grain")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame with red and blue exchanged, held as BGRA.
const hostsim::Image& BgraFrame() {
    static const hostsim::Image frame = [] {
        hostsim::Image bgra = Frame();
        hostsim::ToPixelOrder(bgra, hostsim::PixelOrder::Bgra);
        return bgra;
    }();
    return frame;
}

// Arguments: grain (1) or none (0), zlib level, filter (0 none, 1 sub, 2 up,
// 4 Paeth, 5 Sub or Up by row), threads (0: all), BGRA rows (1) or RGBA (0).
void BM_HostPng(benchmark::State& state) {
    const hostsim::Image& frame = state.range(4) != 0 ? BgraFrame() : Frame(state.range(0) != 0);
    hostsim::codecs::PngWriteOptions options;
    options.level = int(state.range(1));
    options.filter = int(state.range(2));
    options.threads = unsigned(state.range(3));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out = hostsim::codecs::WritePng(frame, options);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, out.size());
}
BENCHMARK(BM_HostPng)
    ->ArgNames({"grain", "level", "filter", "threads", "bgra"})
    ->ArgsProduct({{1, 0}, {1, 2}, {0, 1, 2, 4, 5}, {1}, {0}})
    ->Args({1, 6, 2, 1, 0})
    ->Args({1, 1, 2, 0, 0})
    ->Args({1, 2, 2, 0, 0})
    ->Args({1, 2, 4, 0, 0})
    ->Args({1, 2, 5, 0, 0})
    ->Args({0, 2, 5, 0, 0})
    ->Args({1, 2, 5, 1, 1})
    ->Args({1, 2, 5, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The table's PNG reader on the host's own file of the frame; argument: BGRA (1) or RGBA (0).
void BM_DecodePng(benchmark::State& state) {
    const std::vector<uint8_t> png = hostsim::EncodeImage("out.png", Frame());
    const hostsim::PixelOrder order = state.range(0) != 0 ? hostsim::PixelOrder::Bgra : hostsim::PixelOrder::Rgba;
    for (auto _ : state) {
        const hostsim::Image picture = hostsim::DecodeImage(png, order);
        benchmark::DoNotOptimize(picture.rgba.data());
    }
    Report(state, png.size());
}
BENCHMARK(BM_DecodePng)->ArgName("bgra")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What varnel-host does for -o out.png: the table's default, whole.
void BM_EncodeImageDefault(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out = hostsim::EncodeImage("out.png", Frame());
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, out.size());
}
BENCHMARK(BM_EncodeImageDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
