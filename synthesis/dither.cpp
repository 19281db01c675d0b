// Error diffusion of picture 1 in the light the honouring viewer shows.
#include "synthesis/dither.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "synthesis/viewer_model.h"

namespace synthesis {
namespace {

// MapDarkChannel's value before the floor, held to the bytes a file can
// store; 0 where it is not a number.
double UnflooredDark(std::uint8_t c, const SynthesisParams& params) {
    const double fade = static_cast<std::uint32_t>(params.fade1);
    const double shift = static_cast<std::uint32_t>(params.shift);
    const double u = (fade / 255.0 * c + shift) / 255.0;
    const double v = std::pow(u, params.gamma) * 255.0;
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 255.0);
}

// The display light of a stored value as the honouring viewer gives it,
// held to what a display can show.
float LightOf(double stored, std::uint32_t gammaChunk) {
    const double light = ShownLight(stored, gammaChunk, Viewer::Honouring);
    return static_cast<float>(std::isnan(light) ? 0.0 : std::clamp(light, 0.0, 1.0));
}

// The bytes error diffusion chooses among and the light each shows, in
// increasing order of light, with a table that finds the nearest quickly.
class Quantiser {
public:
    Quantiser(const SynthesisParams& params, std::uint32_t gammaChunk) {
        double lowest = 255, highest = 0;
        for (int c = 0; c < 256; ++c) {
            const double v = UnflooredDark(static_cast<std::uint8_t>(c), params);
            asked_[c] = LightOf(v, gammaChunk);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // The bytes around what is asked, each as the light of the whole
        // level a display shows it at. Of bytes shown at one level only the
        // brightest is kept: where the chunk is ignored it stands out least
        // among picture 2's pixels (with no shift, black asks for byte 0).
        const ViewerTable shown = BuildViewerTable(gammaChunk, Viewer::Honouring);
        std::map<int, std::uint8_t> brightestAt;  // shown level -> byte
        for (int s = static_cast<int>(std::floor(lowest)); s <= static_cast<int>(std::ceil(highest)); ++s) {
            std::uint8_t& byte = brightestAt[shown.shown[s]];
            byte = std::max(byte, static_cast<std::uint8_t>(s));
        }
        // Levels in increasing order are lights in increasing order.
        for (const auto& [level, byte] : brightestAt) {
            light_.push_back(static_cast<float>(SrgbDecode(level / 255.0)));
            bytes_.push_back(byte);
        }
        for (std::size_t i = 0; i + 1 < light_.size(); ++i) middle_.push_back((light_[i] + light_[i + 1]) / 2);
        middle_.push_back(std::numeric_limits<float>::infinity());  // the walk below stops there
        for (int bin = 0; bin < kBins; ++bin) {
            const float start = static_cast<float>(bin) / kBins;
            std::size_t i = 0;
            while (middle_[i] < start) ++i;
            first_[bin] = static_cast<std::uint16_t>(i);
        }
    }

    float Asked(std::uint8_t c) const { return asked_[c]; }

    // The candidate whose light is nearest `wanted`.
    std::size_t Nearest(float wanted) const {
        const int bin = std::clamp(static_cast<int>(wanted * kBins), 0, kBins - 1);
        std::size_t i = first_[bin];
        while (middle_[i] < wanted) ++i;
        return i;
    }
    std::uint8_t Byte(std::size_t i) const { return bytes_[i]; }
    float Light(std::size_t i) const { return light_[i]; }

private:
    static constexpr int kBins = 4096;
    float asked_[256];
    std::vector<std::uint8_t> bytes_;
    std::vector<float> light_;
    std::vector<float> middle_;  // between neighbouring lights
    std::uint16_t first_[kBins];
};

}  // namespace

double AskedDarkLevel(std::uint8_t c, const SynthesisParams& params) {
    return ShownLevel(UnflooredDark(c, params), GammaDenominator(params.gamma), Viewer::Honouring);
}

void DitherDark(const imaging::ConstPixelView& dark, const SynthesisParams& params, const imaging::PixelView& stored) {
    const Quantiser quantiser(params, GammaDenominator(params.gamma));
    const int width = dark.width;
    // Errors for this row and the next, three channels, one spare pixel on
    // either side so the kernel needs no edge cases.
    std::vector<float> current(static_cast<std::size_t>(width + 2) * 3, 0.0f), next(current.size(), 0.0f);
    for (int y = 0; y < dark.height; ++y) {
        const std::uint8_t* in = dark.Row(y);
        std::uint8_t* out = stored.Row(y);
        // Serpentine: every other row runs right to left, which keeps the
        // diffusion from drawing diagonal worms.
        const bool leftward = y % 2 != 0;
        const int ahead = leftward ? -3 : 3;  // the next pixel's errors, three floats on
        for (int n = 0; n < width; ++n) {
            const int x = leftward ? width - 1 - n : n;
            float* here = current.data() + 3 * (x + 1);
            float* below = next.data() + 3 * (x + 1);
            for (int channel = 0; channel < 3; ++channel) {
                // Held to a little beyond the lights, so an edge the
                // candidates cannot reach does not pile up error.
                const float wanted = std::clamp(quantiser.Asked(in[4 * x + channel]) + here[channel], -0.5f, 1.5f);
                const std::size_t chosen = quantiser.Nearest(wanted);
                out[4 * x + channel] = quantiser.Byte(chosen);
                const float error = wanted - quantiser.Light(chosen);
                here[ahead + channel] += error * (7.0f / 16);
                below[-ahead + channel] += error * (3.0f / 16);
                below[channel] += error * (5.0f / 16);
                below[ahead + channel] += error * (1.0f / 16);
            }
            out[4 * x + 3] = in[4 * x + 3];
        }
        current.swap(next);
        std::fill(next.begin(), next.end(), 0.0f);
    }
}

}  // namespace synthesis
