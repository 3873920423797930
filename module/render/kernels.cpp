#include "module/render/kernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "module/render/kernel_paths.h"
#include "module/render/kernel_rows.h"
#include "module/render/luma_table.h"

namespace vk {
namespace {

// Byte 3 of a layer pixel is its alpha; matte pixels are alpha, red, green, blue.
constexpr size_t kAlphaByte = 3;

const uint8_t* Advance(const uint8_t* row, int32_t stride) { return row + static_cast<ptrdiff_t>(stride); }
uint8_t* Advance(uint8_t* row, int32_t stride) { return row + static_cast<ptrdiff_t>(stride); }

// ---- The portable rows: each layer pixel moved as one word, then its alpha
// byte replaced by value(matte pixel). They read the table they are given.

template <typename Value>
void PortableRow(const uint8_t* s, uint8_t* o, const uint8_t* m, uint32_t width, Value value) {
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, s, sizeof pixel);
        std::memcpy(o, &pixel, sizeof pixel);
        o[kAlphaByte] = value(m);
        s += 4;
        o += 4;
        m += 4;
    }
}

void AlphaRow(const uint8_t* s, uint8_t* o, const uint8_t* m, uint32_t width, const uint8_t*) {
    PortableRow(s, o, m, width, [](const uint8_t* p) { return p[0]; });
}
void AlphaReversedRow(const uint8_t* s, uint8_t* o, const uint8_t* m, uint32_t width, const uint8_t*) {
    PortableRow(s, o, m, width, [](const uint8_t* p) { return static_cast<uint8_t>(255 - p[0]); });
}
// Sums and differences in 8 bits, as the table's entries add up to at most 255.
void LumaRow(const uint8_t* s, uint8_t* o, const uint8_t* m, uint32_t width, const uint8_t* t) {
    PortableRow(s, o, m, width,
                [t](const uint8_t* p) { return static_cast<uint8_t>(t[p[1]] + t[256 + p[2]] + t[512 + p[3]]); });
}
void LumaReversedRow(const uint8_t* s, uint8_t* o, const uint8_t* m, uint32_t width, const uint8_t* t) {
    PortableRow(s, o, m, width, [t](const uint8_t* p) {
        return static_cast<uint8_t>(255 - t[512 + p[3]] - t[256 + p[2]] - t[p[1]]);
    });
}

const RowKernels kPortableRows{AlphaRow, AlphaReversedRow, LumaRow, LumaReversedRow};

// Render walks the matte bottom-up, against the direction of memory, so the
// processor's prefetcher meets every matte row as a new stream: the head of
// the next row is asked for while this one is worked on (a hint only, within
// the row's own bytes).
constexpr size_t kMatteRowHead = 1024;

void PrefetchRowHead(const uint8_t* row, uint32_t width) {
#if defined(__GNUC__)
    const size_t bytes = std::min(size_t{4} * width, kMatteRowHead);
    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(row + at);
#else
    (void)row;
    (void)width;
#endif
}

// The frame, row by row. Without a matte the layer goes through as it is,
// alpha included; with one and no rows, nothing is touched.
void CompositeRows(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                   uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride, RowKernel row,
                   const uint8_t* lumaTable) {
    if (matteRow == nullptr) {
        CopyPassThrough(source, sourceRowbytes, output, outputRowbytes, width, height);
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stepped to only when they are used: no address before or
        // after a buffer is ever formed.
        if (y != 0) {
            source = Advance(source, sourceRowbytes);
            output = Advance(output, outputRowbytes);
            matteRow = Advance(matteRow, matteStride);
        }
        if (y + 1 < height) PrefetchRowHead(Advance(matteRow, matteStride), width);
        row(source, output, matteRow, width, lumaTable);
    }
}

// Whether a table holds exactly what BuildLumaTable writes: only then may the
// vector paths compute its sums instead of reading it.
bool IsStandardLumaTable(const uint8_t* table) {
    static const std::array<uint8_t, kLumaTableSize> standard = [] {
        std::array<uint8_t, kLumaTableSize> built{};
        BuildLumaTable(built.data());
        return built;
    }();
    return std::memcmp(table, standard.data(), kLumaTableSize) == 0;
}

template <const RowKernels& rows>
void Alpha(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes, uint32_t width,
           uint32_t height, const uint8_t* matteRow, int32_t matteStride, bool reverse) {
    CompositeRows(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                  reverse ? rows.alphaReversed : rows.alpha, nullptr);
}

template <const RowKernels& rows>
void Luma(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes, uint32_t width,
          uint32_t height, const uint8_t* matteRow, int32_t matteStride, const uint8_t* lumaTable, bool reverse) {
    // Any other table is read as it is, by the portable rows.
    const RowKernels& use =
        (matteRow == nullptr || height == 0 || IsStandardLumaTable(lumaTable)) ? rows : kPortableRows;
    CompositeRows(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                  reverse ? use.lumaReversed : use.luma, lumaTable);
}

bool Always() { return true; }

#if VK_KERNELS_X86
// The CPU's features as the compiler's run-time library reads them (cpuid,
// and for AVX2 whether the system saves the 256-bit registers). Here, in
// code built for any x86-64 CPU, not in the files built for the features.
bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool HasSse41() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}
#endif

constexpr KernelPath kPaths[] = {
#if VK_KERNELS_X86
    {"avx2", HasAvx2, Alpha<kAvx2Rows>, Luma<kAvx2Rows>},
    {"sse41", HasSse41, Alpha<kSse41Rows>, Luma<kSse41Rows>},
#endif
    {"portable", Always, Alpha<kPortableRows>, Luma<kPortableRows>},
};

const KernelPath& ChoosePath() {
    for (const KernelPath& path : kPaths) {
        if (path.available()) return path;
    }
    return kPaths[std::size(kPaths) - 1];
}

}  // namespace

std::span<const KernelPath> KernelPaths() { return kPaths; }

// Chosen on first use; the initialisation of a local static is thread-safe.
const KernelPath& ActiveKernelPath() {
    static const KernelPath& chosen = ChoosePath();
    return chosen;
}

void CompositeMatteAlpha(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                         uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                         bool reverse) {
    ActiveKernelPath().alpha(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                             reverse);
}

void CompositeMatteLuma(const uint8_t* source, uint8_t* output, int32_t sourceRowbytes, int32_t outputRowbytes,
                        uint32_t width, uint32_t height, const uint8_t* matteRow, int32_t matteStride,
                        const uint8_t* lumaTable, bool reverse) {
    ActiveKernelPath().luma(source, output, sourceRowbytes, outputRowbytes, width, height, matteRow, matteStride,
                            lumaTable, reverse);
}

void CopyPassThrough(const uint8_t* source, int32_t sourceRowbytes, uint8_t* output, int32_t outputRowbytes,
                     uint32_t width, uint32_t height) {
    // A host may render in place: the layer's rows are then the output's.
    if (width == 0 || height == 0 || (source == output && sourceRowbytes == outputRowbytes)) return;
    const size_t rowBytes = size_t{4} * width;
    // Both frames one run of rows, the same way up: a single copy of the
    // whole run, from its lowest address.
    const int64_t stride = sourceRowbytes;
    if (sourceRowbytes == outputRowbytes && (stride == int64_t(rowBytes) || -stride == int64_t(rowBytes))) {
        const ptrdiff_t lowest = stride < 0 ? ptrdiff_t(height - 1) * stride : 0;
        std::memcpy(output + lowest, source + lowest, rowBytes * height);
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (y != 0) {
            source = Advance(source, sourceRowbytes);
            output = Advance(output, outputRowbytes);
        }
        std::memcpy(output, source, rowBytes);
    }
}

}  // namespace vk
