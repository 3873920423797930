// The matte kernels against the memory roofline: a fused AVX2 loop that moves
// the same bytes (reads the layer and the matte, writes the output: 12 bytes
// a pixel) in the same order, asking early for the head of the next matte row
// as every kernel does, and computes nothing. (The luma rows also ask for the
// matte 1 KB ahead within a row; given that hint too, the roofline measured
// 2.6% faster at 1920x1080 and 4% slower at 3840x2160, so it goes without.)
// Every implementation this CPU has, and the entry points that dispatch to
// one, normal and reversed, on three frame sizes; the rows are walked as
// render walks them (matte bottom-up).
//
// Each iteration times the kernel and the roofline back to back on the same
// frame; the "roofline" counter is the median of those ratios, and the
// repetitions, interleaved at random, give the median printed at the end.
// --huge_pages allocates the frames as the stand-in host does (see Buffer).
// Defaults (overridden by the same flags on the command line):
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//   --benchmark_min_time=0.03 --benchmark_display_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "hostsim/io/frame_memory.h"
#include "module/render/kernel_paths.h"
#include "module/render/kernels.h"
#include "module/render/luma_table.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define VK_BENCH_ROOFLINE 1
#endif

namespace {

struct Size {
    uint32_t width, height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

// Page-aligned frames on 4 KiB pages, as many hosts' buffers are, or, with
// --huge_pages, frames as the stand-in host holds them (hostsim's frame
// allocator: on 2 MiB pages where the system gives them). The three buffers
// of a 1920x1080 frame span about 6,000 small pages, three times what the
// processor's second-level TLB holds, so every pass over them walks page
// tables, and a kernel with more work a byte than the roofline may hide
// fewer of those walks (the README has runs of both). The report says how
// much of the frames the system put on huge pages.
bool gHugePages = false;

struct Buffer {
    explicit Buffer(size_t n)
        : size(n),
          bytes(static_cast<uint8_t*>(gHugePages ? hostsim::AllocateFrameBytes(n)
                                                 : ::operator new(n, std::align_val_t{4096}))) {}
    ~Buffer() {
        if (gHugePages) {
            hostsim::FreeFrameBytes(bytes, size);
        } else {
            ::operator delete(bytes, std::align_val_t{4096});
        }
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    size_t size;
    uint8_t* bytes;
};

// The process's anonymous memory on huge pages, in MiB (from the kernel's
// own count; -1 where it cannot be read).
long HugePageMiB() {
    FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
    if (file == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::sscanf(line, "AnonHugePages: %ld kB", &kib) == 1) break;
    }
    std::fclose(file);
    return kib < 0 ? -1 : kib / 1024;
}

size_t gFrameBytes = 0;  // every frame's three buffers, once made

struct Frame {
    explicit Frame(Size s)
        : size(s), bytes(size_t{4} * s.width * s.height), source(bytes), matte(bytes), output(bytes) {
        for (size_t i = 0; i < bytes; ++i) {
            source.bytes[i] = uint8_t(i * 7);
            matte.bytes[i] = uint8_t(i * 13 + (i >> 12));
        }
        std::memset(output.bytes, 0, bytes);
        vk::BuildLumaTable(table);
    }
    int32_t Rowbytes() const { return int32_t(4 * size.width); }
    const uint8_t* LastMatteRow() const { return matte.bytes + size_t{4} * size.width * (size.height - 1); }

    Size size;
    size_t bytes;
    Buffer source, matte, output;
    uint8_t table[vk::kLumaTableSize];
};

Frame& FrameOf(const Size& s) {
    static std::map<uint32_t, std::unique_ptr<Frame>> frames;
    auto& frame = frames[s.width];
    if (!frame) {
        frame = std::make_unique<Frame>(s);
        gFrameBytes += 3 * frame->bytes;
    }
    return *frame;
}

#if defined(VK_BENCH_ROOFLINE)
// Loads both inputs and stores one word per pixel, 32 pixels a step as the
// kernels go: the kernels' memory traffic with the least work on it.
__attribute__((target("avx2"))) inline void Xor8(const uint8_t* s, uint8_t* o, const uint8_t* m) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m))));
}

__attribute__((target("avx2"))) void RooflineRow(const uint8_t* s, uint8_t* o, const uint8_t* m, uint32_t width) {
    uint32_t left = width;
    for (; left >= 32; left -= 32, s += 128, o += 128, m += 128) {
        Xor8(s, o, m);
        Xor8(s + 32, o + 32, m + 32);
        Xor8(s + 64, o + 64, m + 64);
        Xor8(s + 96, o + 96, m + 96);
    }
    for (; left >= 8; left -= 8, s += 32, o += 32, m += 32) Xor8(s, o, m);
    for (; left > 0; --left, s += 4, o += 4, m += 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, m, 4);
        a ^= b;
        std::memcpy(o, &a, 4);
    }
}

void Roofline(Frame& f) {
    const uint8_t* s = f.source.bytes;
    uint8_t* o = f.output.bytes;
    const uint8_t* m = f.LastMatteRow();
    for (uint32_t y = 0; y < f.size.height; ++y) {
        // The head of the next matte row asked for early, as the kernels do.
        if (y + 1 < f.size.height) {
            for (int at = 0; at < 1024; at += 64) __builtin_prefetch(m - f.Rowbytes() + at);
        }
        RooflineRow(s, o, m, f.size.width);
        s += f.Rowbytes();
        o += f.Rowbytes();
        if (y + 1 < f.size.height) m -= f.Rowbytes();
    }
}

bool HasRoofline() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
void Roofline(Frame&) {}
bool HasRoofline() { return false; }
#endif

enum class Kind { alpha, alphaReversed, luma, lumaReversed };
const char* const kKindNames[] = {"alpha", "alpha-rev", "luma", "luma-rev"};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each iteration times the roofline and the kernel back to back on the same
// frame (in alternating order), so that both see the same load on the
// machine; the counter "roofline" is the median of the ratios.
void Run(benchmark::State& state, const Size& size, vk::AlphaKernel alpha, vk::LumaKernel luma, Kind kind) {
    using Clock = std::chrono::steady_clock;
    Frame& f = FrameOf(size);
    const int32_t rb = f.Rowbytes();
    const bool reverse = kind == Kind::alphaReversed || kind == Kind::lumaReversed;
    const auto kernel = [&] {
        if (kind == Kind::alpha || kind == Kind::alphaReversed) {
            alpha(f.source.bytes, f.output.bytes, rb, rb, size.width, size.height, f.LastMatteRow(), -rb, reverse);
        } else {
            luma(f.source.bytes, f.output.bytes, rb, rb, size.width, size.height, f.LastMatteRow(), -rb, f.table,
                 reverse);
        }
        benchmark::ClobberMemory();
    };
    const auto timed = [](const auto& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const bool roofline = HasRoofline();
    std::vector<double> ratios;
    bool kernelFirst = false;
    for (auto _ : state) {
        double kernelTime = 0, rooflineTime = 0;
        const auto roof = [&] {
            Roofline(f);
            benchmark::ClobberMemory();
        };
        if (kernelFirst) {
            kernelTime = timed(kernel);
            if (roofline) rooflineTime = timed(roof);
        } else {
            if (roofline) rooflineTime = timed(roof);
            kernelTime = timed(kernel);
        }
        kernelFirst = !kernelFirst;
        state.SetIterationTime(kernelTime);
        if (roofline) ratios.push_back(kernelTime / rooflineTime);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * int64_t(f.bytes));
    if (roofline) state.counters["roofline"] = Median(ratios);
}

struct Row {
    std::string label;  // e.g. "avx2 luma-rev"
    std::string prefix;  // benchmark name before the size
};

// The rows of the summary, in order, as the benchmarks are registered.
std::vector<Row> Register() {
    std::vector<Row> rows;
    struct Entry {
        std::string name;
        vk::AlphaKernel alpha;
        vk::LumaKernel luma;
    };
    std::vector<Entry> entries{{"dispatched", vk::CompositeMatteAlpha, vk::CompositeMatteLuma}};
    for (const vk::KernelPath& path : vk::KernelPaths()) {
        if (path.available()) entries.push_back({path.name, path.alpha, path.luma});
    }
    const bool roofline = HasRoofline();
    if (roofline) rows.push_back({"roofline", "roofline/"});
    for (const Entry& e : entries)
        for (int k = 0; k < 4; ++k) rows.push_back({e.name + " " + kKindNames[k], e.name + "/" + kKindNames[k] + "/"});
    for (const Size& size : kSizes) {
        if (roofline) {
            benchmark::RegisterBenchmark(("roofline/" + size.Name()).c_str(), [size](benchmark::State& state) {
                Frame& f = FrameOf(size);
                for (auto _ : state) {
                    Roofline(f);
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(int64_t(state.iterations()) * 3 * int64_t(f.bytes));
            })->Unit(benchmark::kMicrosecond);
        }
        for (const Entry& e : entries) {
            for (int k = 0; k < 4; ++k) {
                const std::string name = e.name + "/" + kKindNames[k] + "/" + size.Name();
                benchmark::RegisterBenchmark(name.c_str(), [size, e, k](benchmark::State& state) {
                    Run(state, size, e.alpha, e.luma, Kind(k));
                })->UseManualTime()->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return rows;
}

// The console's report, and each benchmark's median kept for the summary
// (a single repetition's time when there is no median).
class Summary : public benchmark::ConsoleReporter {
public:
    Summary() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && !(run.run_type == Run::RT_Iteration && run.repetitions <= 1)) continue;
            const std::string name = run.run_name.function_name;
            times_[name] = run.GetAdjustedRealTime();
            const auto ratio = run.counters.find("roofline");
            if (ratio != run.counters.end()) ratios_[name] = ratio->second.value;
        }
    }

    void Print(const std::vector<Row>& rows) const {
        std::printf("\nKernel time / roofline time, timed in pairs, median over repetitions of each one's median"
                    "\n(roofline row: its own median time)\n");
        std::printf("%-22s", "");
        for (const Size& s : kSizes) std::printf("%12s", s.Name().c_str());
        std::printf("\n");
        for (const Row& row : rows) {
            std::printf("%-22s", row.label.c_str());
            for (const Size& s : kSizes) {
                const std::string name = row.prefix + s.Name();
                const auto time = times_.find(name);
                const auto ratio = ratios_.find(name);
                if (row.prefix == "roofline/" && time != times_.end()) {
                    std::printf("%10.3fms", time->second / 1000.0);
                } else if (ratio != ratios_.end()) {
                    std::printf("%11.3fx", ratio->second);
                } else {
                    std::printf("%12s", "-");
                }
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> times_, ratios_;
};

bool Given(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--huge_pages") == 0) {
            gHugePages = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    static char repetitions[] = "--benchmark_repetitions=15";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.03";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    for (char* flag : {repetitions, interleave, minTime, aggregates}) {
        const std::string name(flag, std::strchr(flag, '=') - flag);
        if (!Given(argc, argv, name.c_str())) args.push_back(flag);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    const std::vector<Row> rows = Register();
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.Print(rows);
    if (gHugePages) {
        std::printf("\nFrames as the stand-in host holds them (--huge_pages): %ld MiB of the process's memory on "
                    "2 MiB pages, for %zu MiB of frames\n",
                    HugePageMiB(), gFrameBytes >> 20);
    } else {
        std::printf("\nFrames on 4 KiB pages (--huge_pages: as the stand-in host holds them)\n");
    }
    benchmark::Shutdown();
    return 0;
}
