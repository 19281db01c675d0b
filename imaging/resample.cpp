// Resampling through stb_image_resize, and a rough box average for estimates.
#include "imaging/resample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// stb_image_resize is third-party code compiled as it comes; its
// implementation lives in this one file.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// GCC and clang, the compilers this project builds with, both take these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace imaging {

namespace {

// stb would pick the shrinking filter at a scale of exactly 1, and Mitchell's
// filter, unlike Catmull-Rom's, blurs even there.
stbir_filter FilterFor(double sourceSpan, int targetSpan) {
    return targetSpan >= sourceSpan ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL;
}

// A region of whole pixels at its own size needs no filter at all.
bool CopyIfUnscaled(const ConstPixelView& source, double left, double top, double right, double bottom,
                    const PixelView& target) {
    if (left != std::floor(left) || top != std::floor(top) || right - left != target.width ||
        bottom - top != target.height)
        return false;
    const auto x = static_cast<std::ptrdiff_t>(left);
    const auto y = static_cast<int>(top);
    for (int row = 0; row < target.height; ++row) {
        std::memcpy(target.Row(row), source.Row(y + row) + 4 * x, std::size_t{4} * target.width);
    }
    return true;
}

// stb_image_resize takes strides as int and finds an output row at row x
// stride, also in int: past INT_MAX that lands at a negative offset. The
// size rule keeps every picture within 2 GiB, so that the last row's start
// (2 GiB less one row at most) still fits; a view that does not is refused
// here, never passed on.
bool OffsetsFitStb(const ConstPixelView& view) {
    return view.stride >= 0 && view.stride <= INT_MAX &&
           static_cast<std::int64_t>(view.height - 1) * view.stride <= INT_MAX;
}

}  // namespace

bool ResampleRegion(const ConstPixelView& source, double left, double top, double right, double bottom,
                    const PixelView& target) {
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return false;
    if (!(left < right) || !(top < bottom)) return false;
    if (left < 0 || top < 0 || right > source.width || bottom > source.height) return false;
    if (CopyIfUnscaled(source, left, top, right, bottom, target)) return true;
    if (!OffsetsFitStb(source) || !OffsetsFitStb(target)) return false;
    constexpr int kChannels = 4;
    constexpr int kAlpha = 3;  // B, G, R, A: the sRGB curve applies to the first three
    return stbir_resize_region(source.data, source.width, source.height, static_cast<int>(source.stride), target.data,
                               target.width, target.height, static_cast<int>(target.stride), STBIR_TYPE_UINT8,
                               kChannels, kAlpha, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                               FilterFor(right - left, target.width), FilterFor(bottom - top, target.height),
                               STBIR_COLORSPACE_SRGB, nullptr, static_cast<float>(left / source.width),
                               static_cast<float>(top / source.height), static_cast<float>(right / source.width),
                               static_cast<float>(bottom / source.height)) != 0;
}

bool ShrinkRoughly(const ConstPixelView& source, int factor, const PixelView& target) {
    if (factor < 1 || target.width != source.width / factor || target.height != source.height / factor ||
        target.width <= 0 || target.height <= 0)
        return false;
    std::vector<std::uint32_t> sums(std::size_t{4} * target.width);
    const std::uint32_t count = static_cast<std::uint32_t>(factor) * static_cast<std::uint32_t>(factor);
    for (int y = 0; y < target.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int row = 0; row < factor; ++row) {
            const std::uint8_t* in = source.Row(y * factor + row);
            for (std::uint32_t* sum = sums.data(); sum != sums.data() + sums.size(); sum += 4) {
                for (int i = 0; i < factor; ++i, in += 4) {
                    for (int c = 0; c < 4; ++c) sum[c] += in[c];
                }
            }
        }
        std::uint8_t* out = target.Row(y);
        for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<std::uint8_t>(sums[i] / count);
    }
    return true;
}

}  // namespace imaging
