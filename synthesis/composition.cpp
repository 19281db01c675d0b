#include "synthesis/composition.h"

#include <cmath>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <system_error>
#include <thread>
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

// Cached stores, for strips that are read again at once (by the PNG writer).
struct CachedStores {
    static void Store32(std::uint8_t* out, std::uint32_t value) { std::memcpy(out, &value, 4); }
    static void Store64(std::uint8_t* out, std::uint32_t first, std::uint32_t second) {
        const std::uint64_t pair = std::uint64_t{first} | (std::uint64_t{second} << 32);
        std::memcpy(out, &pair, 8);
    }
    static void Store128(std::uint8_t* out, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Store64(out, a, b);
        Store64(out + 8, c, d);
    }
    static void Finish() {}
};

#if defined(__SSE2__)
// Streaming stores for a whole output that is far larger than the caches:
// they skip reading each destination line before writing it.
struct StreamingStores {
    static void Store32(std::uint8_t* out, std::uint32_t value) {
        _mm_stream_si32(reinterpret_cast<int*>(out), static_cast<int>(value));
    }
    static void Store64(std::uint8_t* out, std::uint32_t first, std::uint32_t second) {
        _mm_stream_si32(reinterpret_cast<int*>(out), static_cast<int>(first));
        _mm_stream_si32(reinterpret_cast<int*>(out + 4), static_cast<int>(second));
    }
    // Two pixel pairs at a 16-byte aligned address.
    static void Store128(std::uint8_t* out, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(out),
                         _mm_set_epi32(static_cast<int>(d), static_cast<int>(c), static_cast<int>(b),
                                       static_cast<int>(a)));
    }
    static void Finish() { _mm_sfence(); }
};
#else
using StreamingStores = CachedStores;
#endif

template <typename Stores>
void ComposeRows(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                 const imaging::PixelView& strip, int firstRow, const ChannelTables& tables) {
    const int width = strip.width;
    const int pairs = width / 2;            // output pixel pairs from one source pixel each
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
        // Pairs one at a time up to a 16-byte boundary, then two at a time.
        int i = 0;
        if (y % 2 == 0) {
            const std::uint8_t* dark = source1.Row(sourceRow);
            for (; i < pairs && (reinterpret_cast<std::uintptr_t>(out + 8 * i) & 15) != 0; ++i) {
                Stores::Store64(out + 8 * i, MapPixel(tables.dark, dark + 4 * i), bright[i]);
            }
            for (; i + 1 < pairs; i += 2) {
                Stores::Store128(out + 8 * i, MapPixel(tables.dark, dark + 4 * i), bright[i],
                                 MapPixel(tables.dark, dark + 4 * i + 4), bright[i + 1]);
            }
            for (; i < pairs; ++i) Stores::Store64(out + 8 * i, MapPixel(tables.dark, dark + 4 * i), bright[i]);
            if (oddWidth) Stores::Store32(out + 8 * pairs, MapPixel(tables.dark, dark + 4 * pairs));
        } else {
            for (; i < pairs && (reinterpret_cast<std::uintptr_t>(out + 8 * i) & 15) != 0; ++i) {
                Stores::Store64(out + 8 * i, bright[i], bright[i]);
            }
            for (; i + 1 < pairs; i += 2) Stores::Store128(out + 8 * i, bright[i], bright[i], bright[i + 1], bright[i + 1]);
            for (; i < pairs; ++i) Stores::Store64(out + 8 * i, bright[i], bright[i]);
            if (oddWidth) Stores::Store32(out + 8 * pairs, bright[pairs]);
        }
    }
    Stores::Finish();
}

}  // namespace

void ComposeStrip(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                  const imaging::PixelView& strip, int firstRow, const ChannelTables& tables) {
    if (strip.data == nullptr || strip.width <= 0 || strip.height <= 0) return;
    ComposeRows<CachedStores>(source1, source2, strip, firstRow, tables);
}

void ComposeInterleaved(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                        const imaging::PixelView& output, const SynthesisParams& params) {
    if (output.data == nullptr || output.width <= 0 || output.height <= 0) return;
    const ChannelTables tables = BuildChannelTables(params);
    // Below a few megabytes the output stays in cache: plain stores on one
    // thread. Above, every core takes a band of rows, with streaming stores.
    const std::int64_t bytes = std::int64_t{output.height} * output.width * 4;
    if (bytes < (std::int64_t{8} << 20)) {
        ComposeRows<CachedStores>(source1, source2, output, 0, tables);
        return;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = std::min(cores, std::max(1, output.height / 64));
    // Bands start on even rows so no source row is split between threads.
    const int bandRows = ((output.height + bands - 1) / bands + 1) & ~1;
    auto composeBand = [&](int first) {
        const int rows = std::min(bandRows, output.height - first);
        const imaging::PixelView band{output.width, rows, output.stride, output.Row(first)};
        ComposeRows<StreamingStores>(source1, source2, band, first, tables);
    };
    std::vector<std::thread> workers;
    try {
        for (int first = bandRows; first < output.height; first += bandRows) workers.emplace_back(composeBand, first);
    } catch (const std::system_error&) {
        // No more threads: the bands not started are done here below.
    }
    const int startedUpTo = bandRows * (1 + static_cast<int>(workers.size()));
    composeBand(0);
    for (int first = startedUpTo; first < output.height; first += bandRows) composeBand(first);
    for (auto& worker : workers) worker.join();
}

}  // namespace synthesis
