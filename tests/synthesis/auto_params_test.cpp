// Parameters fitted to a pair: whatever they are, neither picture may show
// through in the other's viewer more than at the defaults. The ghosts are
// measured here from the rule, written again, on every sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "synthesis/auto_params.h"

namespace {

using synthesis::SynthesisParams;

// The sRGB encoding curve, taking linear light in 0 to 1 to an encoded level in 0 to 1, with its
// straight segment below 0.0031308.
double Encode(double light) { return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055; }

int DarkByte(int c, const SynthesisParams& p) {
    // Nothing here clamps or wraps, so the result is a byte only while u ≤ 1; the test below
    // asserts that through fade1 + shift ≤ 255.
    return static_cast<int>(std::floor(255 * std::pow((p.fade1 / 255.0 * c + p.shift) / 255, p.gamma)));
}
// The bright map restated, rounded half up: at the defaults, byte 128 gives 210 / 255 * 128 ≈
// 105.4, so 105.
int BrightByte(int c, const SynthesisParams& p) { return static_cast<int>(std::floor(p.fade2 / 255.0 * c + 0.5)); }
// The level that a viewer honouring the gAMA chunk shows for stored byte s: the byte is decoded to
// linear light with the power 1 / gamma, then sRGB-encoded and rounded.
int ShownHonoured(int s, const SynthesisParams& p) {
    // The chunk keeps five decimals, truncated, so a gamma of 0.29 reaches the viewer as 0.28999;
    // the ghost is measured at that gamma.
    const double gamma = std::trunc(p.gamma * 100000) / 100000;
    return static_cast<int>(std::floor(255 * Encode(std::pow(s / 255.0, 1 / gamma)) + 0.5));
}

// numpy's percentile with linear interpolation.
double Percentile99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double position = 0.99 * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(position);
    // The min keeps high in range when low is already the last index, as it is for a single value.
    const std::size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (position - static_cast<double>(low)) * (values[high] - values[low]);
}

// honoured is how bright picture 2's pixels look to a viewer honouring the chunk. ignored is how
// far picture 1's dots spread above the darkest of them, for a viewer ignoring it.
struct Ghosts {
    double honoured, ignored;
};

Ghosts GhostsOf(const std::vector<std::uint8_t>& dark, const std::vector<std::uint8_t>& bright,
                const SynthesisParams& p) {
    std::vector<double> shownBright, dots;
    for (std::size_t i = 0; i < dark.size(); ++i) {
        if (i % 4 == 3) continue;
        shownBright.push_back(ShownHonoured(BrightByte(bright[i], p), p));
        dots.push_back(DarkByte(dark[i], p));
    }
    const double darkest = *std::min_element(dots.begin(), dots.end());
    // The spread is divided by 4 because each dark dot fills one pixel of a 2 by 2 cell whose
    // other three pixels are bright.
    return {Percentile99(shownBright), (Percentile99(dots) - darkest) / 4};
}

// Smooth shapes with a little noise, between `low` and `high`, and a share
// of highlights at 255.
std::vector<std::uint8_t> Photo(int width, int height, int low, int high, double highlights, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 3);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    // The phase is random for each picture, so pairs drawn with different seeds get different
    // shapes.
    const double phase = unit(random) * 6;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // The highlight is drawn once per pixel, so it sets all three channels to 255
            // together.
            const bool highlight = unit(random) < highlights;
            for (int k = 0; k < 3; ++k) {
                const double wave = 0.5 + 0.5 * std::sin(x / 17.0 + phase * (k + 1)) * std::cos(y / 23.0 - k);
                // The noise has a standard deviation of 3 and can push a level past low or high;
                // the clamp keeps it inside a byte before the cast.
                const double level = low + (high - low) * wave + noise(random);
                p[k] = static_cast<std::uint8_t>(highlight ? 255.0 : std::clamp(level, 0.0, 255.0));
            }
            p[3] = 255;
        }
    }
    return bgra;
}

TEST(ChooseParams, NeitherPictureShowsThroughMoreThanAtTheDefaults) {
    const int width = 240, height = 160;
    const struct {
        const char* what;
        std::vector<std::uint8_t> dark, bright;
        bool fade2Rises;  // picture 2 has room to brighten
    } cases[] = {
        {"a night and a day", Photo(width, height, 0, 120, 0, 1), Photo(width, height, 60, 240, 0, 2), false},
        {"no highlights in picture 2", Photo(width, height, 0, 120, 0, 3), Photo(width, height, 20, 150, 0, 4), true},
        {"a few highlights", Photo(width, height, 10, 200, 0, 5), Photo(width, height, 40, 200, 0.03, 6), false},
        {"both over the whole range", Photo(width, height, 0, 255, 0.01, 7), Photo(width, height, 0, 255, 0.01, 8),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const synthesis::AutoChoice choice = synthesis::ChooseParams(
            {width, height, width * 4, c.dark.data()}, {width, height, width * 4, c.bright.data()}, false);
        const SynthesisParams& chosen = choice.params;
        // The limit is measured by the same rule at the defaults, so both sides share its rounding
        // and its truncated gamma.
        const Ghosts limit = GhostsOf(c.dark, c.bright, synthesis::defaultParams);
        const Ghosts ghosts = GhostsOf(c.dark, c.bright, chosen);
        EXPECT_LE(ghosts.honoured, limit.honoured);
        EXPECT_LE(ghosts.ignored, limit.ignored);
        // The dark map never wraps round.
        EXPECT_LE(chosen.fade1 + chosen.shift, 255);
        // At gamma 0 every u raised to 0 gives 1, so the dark map would turn every byte into 255.
        EXPECT_GT(chosen.gamma, 0);
        // Only the pair whose picture 2 stays within 20 to 150 with no highlights expects fade2 to
        // rise.
        if (c.fade2Rises) {
            EXPECT_GT(chosen.fade2, synthesis::defaultParams.fade2);
        }
    }
}

// An 8 by 8 pair, called with the third argument true, must come back with the defaults, field by
// field.
TEST(ChooseParams, KeepsTheDefaultsForAPairTooSmallToScore) {
    const int side = 8;
    const auto dark = Photo(side, side, 0, 100, 0, 9), bright = Photo(side, side, 100, 200, 0, 10);
    const auto choice =
        synthesis::ChooseParams({side, side, side * 4, dark.data()}, {side, side, side * 4, bright.data()}, true);
    EXPECT_EQ(choice.params.gamma, synthesis::defaultParams.gamma);
    EXPECT_EQ(choice.params.fade1, synthesis::defaultParams.fade1);
    EXPECT_EQ(choice.params.fade2, synthesis::defaultParams.fade2);
    EXPECT_EQ(choice.params.shift, synthesis::defaultParams.shift);
}

}  // namespace
