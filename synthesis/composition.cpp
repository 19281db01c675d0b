#include "synthesis/composition.h"

#include <cmath>
#include <cstdint>

namespace synthesis {
namespace {

// Low eight bits of an integral double, or 0 when it is not finite or lies
// outside the signed 32-bit range.
std::uint8_t WrapToByte(double integral) {
    if (!(integral >= -2147483648.0 && integral <= 2147483647.0)) return 0;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(integral)));
}

}  // namespace

std::uint8_t MapDarkChannel(std::uint8_t c, const SynthesisParams& params) {
    const double fade = static_cast<std::uint32_t>(params.fade1);
    const double shift = static_cast<std::uint32_t>(params.shift);
    const double a = fade / 255.0;
    const double t = a * c;
    const double u = (t + shift) / 255.0;
    const double v = std::pow(u, params.gamma) * 255.0;
    return WrapToByte(std::floor(v));
}

std::uint8_t MapBrightChannel(std::uint8_t c, const SynthesisParams& params) {
    const double fade = static_cast<std::uint32_t>(params.fade2);
    const double v = (fade / 255.0) * c;
    const double rounded = v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    return WrapToByte(rounded);
}

ChannelTables BuildChannelTables(const SynthesisParams& params) {
    ChannelTables tables;
    for (int c = 0; c < 256; ++c) {
        tables.dark[c] = MapDarkChannel(static_cast<std::uint8_t>(c), params);
        tables.bright[c] = MapBrightChannel(static_cast<std::uint8_t>(c), params);
    }
    return tables;
}

namespace {

inline void MapPixel(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out) {
    out[0] = table[in[0]];
    out[1] = table[in[1]];
    out[2] = table[in[2]];
    out[3] = in[3];
}

}  // namespace

void ComposeStrip(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                  const imaging::PixelView& strip, int firstRow, const ChannelTables& tables) {
    if (strip.data == nullptr || strip.width <= 0) return;
    const int width = strip.width;
    const int endRow = firstRow + strip.height;
    for (int y = firstRow; y < endRow; ++y) {
        std::uint8_t* out = strip.Row(y - firstRow);
        const std::uint8_t* bright = source2.Row(y / 2);
        if (y % 2 == 0) {
            const std::uint8_t* dark = source1.Row(y / 2);
            int x = 0;
            for (; x + 1 < width; x += 2) {
                MapPixel(tables.dark, dark + 2 * x, out + 4 * x);
                MapPixel(tables.bright, bright + 2 * x, out + 4 * x + 4);
            }
            if (x < width) MapPixel(tables.dark, dark + 2 * x, out + 4 * x);
        } else {
            // An odd row is source 2 only: map each source pixel once, write it twice.
            int x = 0;
            for (; x + 1 < width; x += 2) {
                MapPixel(tables.bright, bright + 2 * x, out + 4 * x);
                out[4 * x + 4] = out[4 * x];
                out[4 * x + 5] = out[4 * x + 1];
                out[4 * x + 6] = out[4 * x + 2];
                out[4 * x + 7] = out[4 * x + 3];
            }
            if (x < width) MapPixel(tables.bright, bright + 2 * x, out + 4 * x);
        }
    }
}

void ComposeInterleaved(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                        const imaging::PixelView& output, const SynthesisParams& params) {
    ComposeStrip(source1, source2, output, 0, BuildChannelTables(params));
}

}  // namespace synthesis
