#include "module/render/fit_rect.h"

#include <cstdint>
#include <limits>

namespace vk {
namespace {

bool FitsI32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Doubling never needs to go past twice the largest bound; beyond this the
// source is not growing towards its bounds.
constexpr int64_t kRunaway = int64_t{1} << 40;

}  // namespace

bool FitRect(const Rect* source, const Rect* bounds, Rect* result) {
    const int64_t left = source->left;
    const int64_t top = source->top;
    int64_t right = source->right;
    int64_t bottom = source->bottom;
    if (right - left == 0 || bottom - top == 0) {
        *result = *bounds;
        return true;
    }
    if (right - left < 0 || bottom - top < 0) return false;

    const int64_t bw = int64_t{bounds->right} - bounds->left;
    const int64_t bh = int64_t{bounds->bottom} - bounds->top;
    // Enlarge by powers of two until one side reaches its bound. Doubling
    // right and bottom only; a source that does not grow that way (edges at
    // or below zero) cannot be fitted.
    if (right - left < bw) {
        for (;;) {
            if (bottom - top >= bh) break;
            right *= 2;
            bottom *= 2;
            if (right > kRunaway || bottom > kRunaway || right - left <= 0 || bottom - top <= 0) return false;
            if (!(right - left < bw)) break;
        }
    }

    const int64_t w = right - left;
    const int64_t h = bottom - top;
    if (right - left > bw) {
        right = left + bw;
        bottom = top + (bw * h) / w;
    }
    if (bottom - top > bh) {
        bottom = top + bh;
        right = left + (bh * w) / h;
    }
    if (!FitsI32(right) || !FitsI32(bottom)) return false;
    result->left = source->left;
    result->top = source->top;
    result->right = static_cast<int32_t>(right);
    result->bottom = static_cast<int32_t>(bottom);
    return true;
}

}  // namespace vk
