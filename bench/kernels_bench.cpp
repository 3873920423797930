// The matte kernels over a 1920 x 1080 frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "module/render/kernels.h"
#include "module/render/luma_table.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

struct Frame {
    std::vector<uint8_t> source = std::vector<uint8_t>(size_t{4} * kW * kH, 0x40);
    std::vector<uint8_t> output = std::vector<uint8_t>(size_t{4} * kW * kH);
    std::vector<uint8_t> matte = std::vector<uint8_t>(size_t{4} * kW * kH, 0x80);
    uint8_t table[vk::kLumaTableSize];
    Frame() { vk::BuildLumaTable(table); }
    const uint8_t* LastMatteRow() const { return matte.data() + size_t{4} * kW * (kH - 1); }
};

void BM_CompositeMatteAlpha(benchmark::State& state) {
    Frame f;
    const bool reverse = state.range(0) != 0;
    for (auto _ : state) {
        vk::CompositeMatteAlpha(f.source.data(), f.output.data(), kW * 4, kW * 4, kW, kH, f.LastMatteRow(),
                                -int32_t(kW * 4), reverse);
        benchmark::DoNotOptimize(f.output.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_CompositeMatteAlpha)->Arg(0)->Arg(1);

void BM_CompositeMatteLuma(benchmark::State& state) {
    Frame f;
    const bool reverse = state.range(0) != 0;
    for (auto _ : state) {
        vk::CompositeMatteLuma(f.source.data(), f.output.data(), kW * 4, kW * 4, kW, kH, f.LastMatteRow(),
                               -int32_t(kW * 4), f.table, reverse);
        benchmark::DoNotOptimize(f.output.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_CompositeMatteLuma)->Arg(0)->Arg(1);

}  // namespace
