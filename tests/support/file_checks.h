#pragma once
// Checks shared by the file-to-file suites (CreateGammaPng and the
// command-line tool): a temporary folder, random pictures, and the composed
// file or preview checked pixel by pixel against the rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "interleave_rule.h"
#include "png_chunks.h"
#include "png_files.h"
#include "temp_folder.h"
#include "synthesis/gamma_png.h"

namespace filecheck {

namespace fs = std::filesystem;
using synthesis::SynthesisParams;

using TempDir = testsupport::TempFolder;

inline std::vector<std::uint8_t> RandomRgba(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (auto& b : rgba) b = static_cast<std::uint8_t>(random());
    return rgba;
}

// Every pixel as the rule says, each stored colour byte then as `shown` says
// a viewer shows it.
template <typename Shown>
inline void ExpectPixels(const std::string& outPath, int width, int height, const std::vector<std::uint8_t>& dark,
                         const std::vector<std::uint8_t>& bright, const SynthesisParams& params, Shown shown) {
    const testsupport::RawImage out = testsupport::ReadPngRaw(outPath);
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.width, 2 * width);
    ASSERT_EQ(out.height, 2 * height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const std::uint8_t* in =
                (testsupport::FromDark(x, y) ? dark : bright).data() + 4 * ((y / 2) * width + x / 2);
            const std::uint8_t* got = out.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const int stored = testsupport::ExpectedOutputByte(x, y, in[c], params);
                ASSERT_EQ(got[c], shown(stored)) << "pixel " << x << "," << y << " stored " << stored;
            }
            ASSERT_EQ(got[3], in[3]) << "alpha at " << x << "," << y;
        }
    }
}

inline void ExpectComposedPng(const std::string& outPath, int width, int height, const std::vector<std::uint8_t>& dark,
                              const std::vector<std::uint8_t>& bright, const SynthesisParams& params) {
    ExpectPixels(outPath, width, height, dark, bright, params, [](int stored) { return stored; });
}

inline std::vector<std::string> ChunkTypes(const std::string& path) {
    std::vector<std::string> types;
    for (const auto& chunk : testsupport::ReadPngChunksFromFile(path)) {
        EXPECT_TRUE(chunk.crcOk) << chunk.type << " in " << path;
        if (types.empty() || types.back() != chunk.type || chunk.type != "IDAT") types.push_back(chunk.type);
    }
    return types;
}

inline std::uint32_t GamaValue(const std::string& path) {
    return testsupport::GammaChunkValue(path).value_or(0xFFFFFFFF);
}

// What each viewer shows for a stored byte, stated directly: an honouring
// viewer decodes to linear light with the file's gamma and the display
// encodes that with the sRGB curve; a zero chunk, or a gamma within 5 % of
// 1 / 2.2, leaves the byte as it is.
inline int Shown(int stored, std::uint32_t gama, synthesis::Viewer viewer) {
    if (viewer == synthesis::Viewer::Ignoring || gama == 0) return stored;
    const double gamma = gama / 100000.0;
    if (gamma * 2.2 > 0.95 && gamma * 2.2 < 1.05) return stored;
    const double linear = std::pow(stored / 255.0, 1 / gamma);
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::floor(255 * encoded + 0.5));
}

// A preview: the composed picture as `viewer` shows it, alpha untouched,
// and no gamma chunk to make any viewer change it again.
inline void ExpectPreviewPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& dark,
                             const std::vector<std::uint8_t>& bright, const SynthesisParams& params, std::uint32_t gama,
                             synthesis::Viewer viewer) {
    EXPECT_EQ(ChunkTypes(path), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ExpectPixels(path, width, height, dark, bright, params, [&](int stored) { return Shown(stored, gama, viewer); });
}

}  // namespace filecheck
