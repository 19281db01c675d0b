// The composition maps as tables, and the row loop that interleaves the
// two pictures through them.
#include "synthesis/composition.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// One source pixel through a channel table, as the 32-bit little-endian
// value of its four output bytes (alpha passes unchanged).
inline std::uint32_t MapPixel(const std::uint8_t* table, const std::uint8_t* in) {
    std::uint32_t pixel;
    std::memcpy(&pixel, in, 4);
    return std::uint32_t{table[pixel & 0xFF]} | (std::uint32_t{table[(pixel >> 8) & 0xFF]} << 8) |
           (std::uint32_t{table[(pixel >> 16) & 0xFF]} << 16) | (pixel & 0xFF000000u);
}

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");

void Store32(std::uint8_t* out, std::uint32_t value) { std::memcpy(out, &value, 4); }

// Two pixels in one 8-byte store.
void Store64(std::uint8_t* out, std::uint32_t first, std::uint32_t second) {
    const std::uint64_t pair = std::uint64_t{first} | (std::uint64_t{second} << 32);
    std::memcpy(out, &pair, 8);
}

void ComposeRows(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                 const imaging::PixelView& strip, int firstRow, const ChannelTables& tables) {
    const int width = strip.width;
    const int pairs = width / 2;  // output pixel pairs from one source pixel each
    const bool oddWidth = width % 2 != 0;
    const int sourceWidth = pairs + (oddWidth ? 1 : 0);
    // Each source-2 row feeds two output rows (three pixels of every cell);
    // map it once and reuse the result.
    std::vector<std::uint32_t> bright(static_cast<size_t>(sourceWidth));
    int brightRow = -1;
    const int endRow = firstRow + strip.height;
    for (int y = firstRow; y < endRow; ++y) {
        std::uint8_t* out = strip.Row(y - firstRow);
        const int sourceRow = y / 2;
        if (sourceRow != brightRow) {
            const std::uint8_t* in = source2.Row(sourceRow);
            for (int i = 0; i < sourceWidth; ++i) bright[i] = MapPixel(tables.bright, in + 4 * i);
            brightRow = sourceRow;
        }
        if (y % 2 == 0) {
            const std::uint8_t* dark = source1.Row(sourceRow);
            for (int i = 0; i < pairs; ++i) Store64(out + 8 * i, MapPixel(tables.dark, dark + 4 * i), bright[i]);
            if (oddWidth) Store32(out + 8 * pairs, MapPixel(tables.dark, dark + 4 * pairs));
        } else {
            for (int i = 0; i < pairs; ++i) Store64(out + 8 * i, bright[i], bright[i]);
            if (oddWidth) Store32(out + 8 * pairs, bright[pairs]);
        }
    }
}

}  // namespace

void ComposeStrip(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                  const imaging::PixelView& strip, int firstRow, const ChannelTables& tables) {
    if (strip.data == nullptr || strip.width <= 0 || strip.height <= 0) return;
    ComposeRows(source1, source2, strip, firstRow, tables);
}

void ComposeInterleaved(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                        const imaging::PixelView& output, const SynthesisParams& params) {
    ComposeStrip(source1, source2, output, 0, BuildChannelTables(params));
}

}  // namespace synthesis
