#pragma once
// What the PNG writer's tests feed it: pictures whose every pixel is a
// function of its position, producers of them, the RGBA a PNG of them must
// hold, and the writer's options as the tests vary them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/png/png_writer.h"

namespace testsupport {

enum class Content { Random, Flat, Photo };

inline const char* Name(Content content) {
    switch (content) {
    case Content::Random: return "random";
    case Content::Flat: return "flat";
    case Content::Photo: return "photo";
    }
    return "?";
}

inline std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Blue, green, red, alpha of pixel (x, y).
inline std::array<std::uint8_t, 4> PixelBgra(Content content, int x, int y) {
    const std::uint64_t noise = Mix(static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint32_t>(x));
    switch (content) {
    case Content::Random:
        return {static_cast<std::uint8_t>(noise), static_cast<std::uint8_t>(noise >> 8),
                static_cast<std::uint8_t>(noise >> 16), static_cast<std::uint8_t>(noise >> 24)};
    case Content::Flat: return {0x10, 0x80, 0xF0, 0xFF};
    case Content::Photo: {
        // Smooth ramps with a little noise; the top-left of each 2 x 2 cell
        // dark, as in the interleaved output.
        const int n = static_cast<int>(noise % 5);
        const bool dark = x % 2 == 0 && y % 2 == 0;
        const int base = dark ? 8 : 0;
        const int scale = dark ? 8 : 1;
        return {static_cast<std::uint8_t>(base + (x / 3 + n) / scale),
                static_cast<std::uint8_t>(base + (y / 2 + n) / scale),
                static_cast<std::uint8_t>(base + ((x + y) / 5 + n) / scale), 0xFF};
    }
    }
    return {};
}

// What the PNG must hold: the same pixels as red, green, blue, alpha.
inline std::vector<std::uint8_t> ExpectedRgba(Content content, int width, int height) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto p = PixelBgra(content, x, y);
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return rgba;
}

inline imaging::RowProducer ProducerOf(Content content) {
    return [content](int firstRow, int endRow, const imaging::PixelView& strip) {
        for (int y = firstRow; y < endRow; ++y) {
            std::uint8_t* row = strip.Row(y - firstRow);
            for (int x = 0; x < strip.width; ++x) {
                const auto p = PixelBgra(content, x, y);
                std::copy(p.begin(), p.end(), row + 4 * x);
            }
        }
        return true;
    };
}

// Every build has every engine, the Windows ones included.
inline constexpr imaging::DeflateEngine kEngines[] = {imaging::DeflateEngine::Isal, imaging::DeflateEngine::Zlib,
                                                      imaging::DeflateEngine::Libdeflate};

inline const char* Name(imaging::DeflateEngine engine) {
    switch (engine) {
    case imaging::DeflateEngine::Isal: return "ISA-L";
    case imaging::DeflateEngine::Zlib: return "zlib";
    case imaging::DeflateEngine::Libdeflate: return "libdeflate";
    }
    return "?";
}

inline imaging::PngWriteOptions Options(int threads, int stripRows, std::uint32_t gamma = 45455,
                                        imaging::DeflateEngine engine = imaging::DeflateEngine::Isal) {
    imaging::PngWriteOptions options;
    options.engine = engine;
    options.gamma = gamma;
    options.threads = threads;
    options.stripRows = stripRows;
    return options;
}

inline imaging::PngWriteOptions BestOptions(int threads, int stripRows, std::uint32_t gamma = 45455) {
    imaging::PngWriteOptions options = Options(threads, stripRows, gamma);
    options.compression = imaging::PngCompression::Best;
    return options;
}

inline std::string EncodeOrFail(int width, int height, Content content, const imaging::PngWriteOptions& options) {
    std::string png;
    EXPECT_EQ(imaging::EncodePng(width, height, ProducerOf(content), options, &png), imaging::PngWriteResult::Ok);
    return png;
}

}  // namespace testsupport
