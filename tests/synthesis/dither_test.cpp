// Picture 1 by error diffusion: what the honouring viewer shows of it, seen a
// little blurred, against what the parameters ask for; every expected value
// from the viewer model and the dark map written again here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/dither.h"

namespace {

using synthesis::SynthesisParams;

double Encode(double light) { return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055; }
double Decode(double level) { return level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4); }

// The level (unrounded) a browser shows for stored value s of a file whose
// gAMA chunk says `gamma` (no special cases: the gammas here are far from
// sRGB's).
double Shown(double s, double gamma) { return 255 * Encode(std::pow(s / 255, 1 / gamma)); }

// The chunk's gamma, as the file records it: five decimals, truncated.
double ChunkGamma(double gamma) { return std::trunc(gamma * 100000) / 100000; }

// The dark map before its floor, held to a byte's range.
double Unfloored(int c, const SynthesisParams& p) {
    return std::clamp(255 * std::pow((p.fade1 / 255.0 * c + p.shift) / 255, p.gamma), 0.0, 255.0);
}

// A dark sky, a slow ramp over the whole range and a dim glow: smooth
// tones, where a few stored levels show as bands.
std::vector<std::uint8_t> SmoothPicture(int width, int height) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            const double u = static_cast<double>(x) / (width - 1), v = static_cast<double>(y) / (height - 1);
            p[0] = static_cast<std::uint8_t>(std::lround(20 + 60 * v));
            p[1] = static_cast<std::uint8_t>(std::lround(255 * u));
            p[2] = static_cast<std::uint8_t>(
                std::lround(90 * std::exp(-8 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)))));
            p[3] = 255;
        }
    }
    return bgra;
}

// Levels seen from a little way off: display light blurred by 1 4 6 4 1
// across and down (where the kernel fits), back to levels.
std::vector<double> SeenBlurred(const std::vector<double>& levels, int width, int height) {
    const double taps[5] = {1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
    std::vector<double> seen;
    for (int y = 2; y < height - 2; ++y) {
        for (int x = 2; x < width - 2; ++x) {
            double light = 0;
            for (int j = 0; j < 5; ++j) {
                for (int i = 0; i < 5; ++i) {
                    light += taps[j] * taps[i] *
                             Decode(levels[static_cast<std::size_t>((y + j - 2) * width + x + i - 2)] / 255);
                }
            }
            seen.push_back(255 * Encode(light));
        }
    }
    return seen;
}

// Mean distance, in levels, between picture 1 as the browser shows `stored`
// (whole levels) and as the parameters ask, both seen blurred.
double MeanLevelsFromAsked(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& stored, int width,
                           int height, const SynthesisParams& params) {
    const double gamma = ChunkGamma(params.gamma);
    double total = 0;
    int count = 0;
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<double> shown, asked;
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
            shown.push_back(std::floor(Shown(stored[4 * i + channel], gamma) + 0.5));
            asked.push_back(Shown(Unfloored(picture[4 * i + channel], params), gamma));
        }
        const auto a = SeenBlurred(shown, width, height), b = SeenBlurred(asked, width, height);
        for (std::size_t i = 0; i < a.size(); ++i, ++count) total += std::fabs(a[i] - b[i]);
    }
    return total / count;
}

TEST(DitherDark, KeepsTheAskedTonesWhereThePlainMapBands) {
    const SynthesisParams cases[] = {
        {0.023, 220, 210, 10},  // the defaults: 19 stored levels
        {0.015, 240, 225, 5},   // fewer levels still
        {0.04, 200, 200, 20},
    };
    const int width = 160, height = 96;
    const std::vector<std::uint8_t> picture = SmoothPicture(width, height);
    const imaging::ConstPixelView view{width, height, width * 4, picture.data()};
    for (const SynthesisParams& params : cases) {
        SCOPED_TRACE(params.gamma);
        std::vector<std::uint8_t> dithered(picture.size()), plain(picture.size());
        synthesis::DitherDark(view, params, {width, height, width * 4, dithered.data()});
        for (std::size_t i = 0; i < picture.size(); ++i) {
            plain[i] = i % 4 == 3 ? picture[i] : static_cast<std::uint8_t>(std::floor(Unfloored(picture[i], params)));
        }
        EXPECT_LE(MeanLevelsFromAsked(picture, dithered, width, height, params), 1.0);
        // The fault it mends: the plain map's bands lie levels away.
        EXPECT_GE(MeanLevelsFromAsked(picture, plain, width, height, params), 2.0);
        // Only the bytes that bracket what is asked: the dots look the same
        // to a viewer ignoring the chunk.
        for (std::size_t i = 0; i < picture.size(); i += 4) {
            for (int k = 0; k < 3; ++k) {
                const double asked = Unfloored(picture[i + k], params);
                EXPECT_LE(std::fabs(dithered[i + k] - asked), 3.0) << i;
            }
            EXPECT_EQ(dithered[i + 3], 255);
        }
        EXPECT_EQ(synthesis::AskedDarkLevel(128, params), Shown(Unfloored(128, params), ChunkGamma(params.gamma)));
    }
}

TEST(DitherDark, StoresOneByteForEveryTintThatShowsAlike) {
    // Black with no shift asks for byte 0, which the honouring viewer shows
    // black like every byte up to about 200; a viewer ignoring the chunk
    // would show it as a black dot among picture 2's pixels. The brightest
    // byte shown black is stored instead. Alpha passes unchanged.
    const SynthesisParams params{0.023, 220, 210, 0};
    const int width = 9, height = 5;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 4, 0), stored(picture.size());
    for (std::size_t i = 3; i < picture.size(); i += 4) picture[i] = static_cast<std::uint8_t>(i * 7);
    synthesis::DitherDark({width, height, width * 4, picture.data()}, params,
                          {width, height, width * 4, stored.data()});
    const double gamma = ChunkGamma(params.gamma);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(stored[i], picture[i]);
            continue;
        }
        EXPECT_LT(Shown(stored[i], gamma), 0.5) << i;
        EXPECT_GE(Shown(stored[i] + 1, gamma), 0.5) << i;
    }
}

TEST(DitherDark, ParametersWithOneByteStoreIt) {
    // gamma 0 raises everything to 1: byte 255 is all there is, as in the
    // plain map.
    const int width = 4, height = 3;
    const std::vector<std::uint8_t> picture = SmoothPicture(width, height);
    std::vector<std::uint8_t> stored(picture.size());
    synthesis::DitherDark({width, height, width * 4, picture.data()}, {0.0, 220, 210, 10},
                          {width, height, width * 4, stored.data()});
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i], 255) << i;
}

}  // namespace
