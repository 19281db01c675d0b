#pragma once
// The PNG writer benchmarks' picture: shaped like the product's output, so
// the filters and deflate see what they see in use.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/png/png_writer.h"

namespace bench {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Two smooth pictures with sensor-like noise, interleaved as the product
// does: the top-left pixel of each 2 x 2 cell from a dark picture squeezed
// into low values, the other three from a bright one.
inline const std::vector<std::uint8_t>& PhotoLikeBgra() {
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4);
        std::mt19937 random(12345);
        std::normal_distribution<double> noise(0.0, 2.5);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double u = static_cast<double>(x) / kWidth, v = static_cast<double>(y) / kHeight;
                const bool dark = x % 2 == 0 && y % 2 == 0;
                double channel[3] = {
                    128 + 100 * std::sin(3.1 * u + 1.3 * v),
                    120 + 90 * std::cos(2.3 * v - 1.7 * u * v),
                    110 + 80 * std::sin(5.0 * u * v + 0.5),
                };
                std::uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
                for (int c = 0; c < 3; ++c) {
                    double value = channel[c] + noise(random);
                    value = dark ? value / 12.0 : value * 0.92;
                    p[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
                }
                p[3] = 255;
            }
        }
        return bgra;
    }();
    return pixels;
}

inline imaging::RowProducer CopyPhotoLikeRows() {
    return [](int firstRow, int endRow, const imaging::PixelView& strip) {
        const std::vector<std::uint8_t>& image = PhotoLikeBgra();
        for (int y = firstRow; y < endRow; ++y)
            std::memcpy(strip.Row(y - firstRow), image.data() + static_cast<std::size_t>(y) * kWidth * 4, kWidth * 4);
        return true;
    };
}

}  // namespace bench
