/*
 * Checks the two per-channel maps and the interleaved composition against slow reference rules
 * computed here. ExpectedDark and ExpectedBright restate each map in doubles. They are compared
 * with MapDarkChannel and MapBrightChannel for every byte under a table of parameter sets,
 * including negative, oversized and infinite ones. Buffer gives each image its own stride and
 * random content, and ExpectComposed walks an output twice the source size: the top-left pixel of
 * each 2x2 cell comes from the dark source, the other three from the bright one. The strip tests
 * require ComposeStrip, called band by band with one BuildChannelTables result, to reproduce
 * ComposeInterleaved byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "synthesis/composition.h"

using synthesis::ComposeInterleaved;
using synthesis::MapBrightChannel;
using synthesis::MapDarkChannel;
using synthesis::SynthesisParams;

namespace {

// Slow statements of the two maps, written from the rules rather than from
// the code: unsigned parameters, doubles throughout, wrap to eight bits,
// zero outside the signed 32-bit range or when not finite.
int ExpectedDark(int c, const SynthesisParams& p) {
    // Parameters are cast to unsigned 32 bits first, so fade1 -1 acts as 4294967295. u is the
    // scaled channel plus shift, divided by 255 again, and may exceed 1 when shift is large.
    double u = (static_cast<double>(static_cast<std::uint32_t>(p.fade1)) / 255.0 * c +
                static_cast<double>(static_cast<std::uint32_t>(p.shift))) / 255.0;
    // pow can give 0, a huge finite value or infinity. For u 0 with negative gamma it is infinite,
    // and pow(u, 0) is 1 for every u, so gamma 0 maps every byte to 255.
    double v = std::pow(u, p.gamma) * 255.0;
    if (!std::isfinite(v)) return 0;
    double w = std::floor(v);
    // The range check comes after the floor, and values outside signed 32 bits give 0 instead of
    // wrapping. For example, gamma 40 with fade1 255 and shift 255 makes u = 2 at byte 255, and
    // 2^40 * 255 is far out of range.
    if (w < -2147483648.0 || w > 2147483647.0) return 0;
    long long integral = static_cast<long long>(w);
    // The double modulo keeps the result in 0..255 even when the integral is negative.
    return static_cast<int>(((integral % 256) + 256) % 256);
}

int ExpectedBright(int c, const SynthesisParams& p) {
    // v is never negative because fade2 is cast unsigned. With fade2 -1, the factor 4294967295 /
    // 255 is 16843009, so v is 16843009 * c.
    double v = static_cast<double>(static_cast<std::uint32_t>(p.fade2)) / 255.0 * c;
    // Halves round away from zero. For c 128 and fade2 210, v is about 105.41 and becomes 105.
    double r = v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    // For fade2 -1 and c 128, r is 2155905152, above the signed range, so the result is 0. For c
    // 127, r is 2139062143, which fits, and its low byte is 127.
    if (r < -2147483648.0 || r > 2147483647.0) return 0;
    long long integral = static_cast<long long>(r);
    return static_cast<int>(((integral % 256) + 256) % 256);
}

// The bright values agree with ExpectedBright for fade2 210: 210/255*255 is exactly 210, and
// 210/255*128 is about 105.4, which rounds to 105.
TEST(ChannelMaps, WorkedValuesAtTheDefaults) {
    const SynthesisParams p;
    EXPECT_EQ(MapDarkChannel(0, p), 236);
    EXPECT_EQ(MapDarkChannel(255, p), 254);
    EXPECT_EQ(MapBrightChannel(0, p), 0);
    EXPECT_EQ(MapBrightChannel(128, p), 105);
    EXPECT_EQ(MapBrightChannel(255, p), 210);
}

struct ParamCase {
    const char* name;
    SynthesisParams params;
};

// Each case drives a distinct branch of the rules: gamma 0, negative gamma on u 0, wrapped or
// negative fades, shifts that push u past 1, and results beyond 32 bits.
const ParamCase kParamCases[] = {
    {"defaults", {}},
    {"gamma 0", {0.0, 220, 210, 10}},
    {"gamma 1", {1.0, 255, 255, 0}},
    {"negative gamma", {-0.5, 220, 210, 10}},
    {"negative gamma, fade1 0, shift 0", {-0.5, 0, 210, 0}},
    {"fade1 0, shift 0", {0.023, 0, 210, 0}},
    {"fade2 300", {0.023, 220, 300, 10}},
    {"fade2 -1", {0.023, 220, -1, 10}},
    {"fade1 -1", {0.023, -1, 210, 10}},
    {"shift pushes u above 1", {0.023, 220, 210, 200}},
    {"large gamma", {40.0, 255, 510, 255}},
    {"huge shift", {2.0, 220, 210, 2000000000}},
    {"infinite gamma", {HUGE_VAL, 255, 210, 100}},
};

// ASSERT stops at the first mismatch, and the message names the parameter case and the byte.
TEST(ChannelMaps, EveryByteMatchesTheDirectRule) {
    for (const auto& c : kParamCases) {
        for (int byte = 0; byte < 256; ++byte) {
            ASSERT_EQ(MapDarkChannel(static_cast<std::uint8_t>(byte), c.params), ExpectedDark(byte, c.params))
                << c.name << ", byte " << byte;
            ASSERT_EQ(MapBrightChannel(static_cast<std::uint8_t>(byte), c.params), ExpectedBright(byte, c.params))
                << c.name << ", byte " << byte;
        }
    }
}

TEST(ChannelMaps, OutOfRangeParametersWrapOrVanish) {
    EXPECT_EQ(MapDarkChannel(77, {0.0, 220, 210, 10}), 255);      // pow(u, 0) = 1
    EXPECT_EQ(MapDarkChannel(0, {0.0, 0, 210, 0}), 255);          // also for u = 0
    // v = 300/255*255 = 300, and 300 mod 256 is 44.
    EXPECT_EQ(MapBrightChannel(255, {0.023, 220, 300, 10}), 44);  // 300 wraps
    EXPECT_EQ(MapDarkChannel(200, {0.023, 0, 210, 0}), 0);        // u = 0
    EXPECT_EQ(MapDarkChannel(200, {-0.5, 0, 210, 0}), 0);         // pow(0, -0.5) is infinite
    const SynthesisParams minusOne{0.023, 220, -1, 10};
    // fade2 -1 becomes 4294967295, so v is 16843009 * c. For 127 the product fits in 32 bits and
    // its low byte is 127; for 128 it is 2155905152, out of range, hence 0.
    EXPECT_EQ(MapBrightChannel(127, minusOne), 127);
    EXPECT_EQ(MapBrightChannel(128, minusOne), 0);
}

// A buffer with its own stride, filled with a recognisable pattern.
struct Buffer {
    int width, height;
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> bytes;

    // The stride includes the padding pixels, so each row is 4 * (w + padPixels) bytes. The random
    // bytes left in the padding later show whether anything wrote there.
    Buffer(int w, int h, int padPixels, std::uint32_t seed) : width(w), height(h), stride(4 * (w + padPixels)) {
        bytes.resize(static_cast<size_t>(stride) * h);
        std::mt19937 random(seed);
        // The seeded generator makes each buffer distinct but repeatable. Output buffers are
        // filled too, so a pixel the composer skipped keeps random content and is unlikely to
        // match the rule.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    }
    imaging::PixelView View() { return {width, height, stride, bytes.data()}; }
    // Gives the address of pixel (x, y) using the buffer's stride, with no bounds check.
    const std::uint8_t* Pixel(int x, int y) const { return bytes.data() + y * stride + 4 * x; }
};

void ExpectComposed(const Buffer& s1, const Buffer& s2, const Buffer& out, const SynthesisParams& p) {
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Only the even-even pixel of each 2x2 cell uses the dark map. For example, output (3,
            // 1) reads s2 pixel (1, 0) through the bright map.
            const bool fromDark = x % 2 == 0 && y % 2 == 0;
            const std::uint8_t* in = (fromDark ? s1 : s2).Pixel(x / 2, y / 2);
            const std::uint8_t* got = out.Pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                const int expected = fromDark ? ExpectedDark(in[ch], p) : ExpectedBright(in[ch], p);
                ASSERT_EQ(got[ch], expected) << "pixel " << x << "," << y << " channel " << ch;
            }
            // Alpha is copied unchanged from whichever source pixel was chosen.
            ASSERT_EQ(got[3], in[3]) << "alpha at " << x << "," << y;
        }
    }
}

struct SizeCase {
    int width, height, pad1, pad2, padOut;
};

TEST(ComposeInterleaved, FillsEveryOutputPixelForAnySizeAndStride) {
    // The sizes include 1x1 and odd dimensions. Padding is placed on one buffer at a time, then on
    // all three at once.
    const SizeCase cases[] = {
        {1, 1, 0, 0, 0}, {3, 5, 0, 0, 0}, {7, 2, 1, 0, 0}, {4, 3, 0, 3, 0}, {5, 5, 0, 0, 7}, {9, 4, 2, 5, 3},
    };
    // A default, a negative-gamma and an out-of-range parameter set.
    const SynthesisParams params[] = {{}, {-0.5, 0, -1, 0}, {0.29, 100, 300, 4000}};
    // Incremented for every buffer, so no two buffers share content.
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        for (const auto& p : params) {
            Buffer s1(c.width, c.height, c.pad1, seed++);
            Buffer s2(c.width, c.height, c.pad2, seed++);
            Buffer out(2 * c.width, 2 * c.height, c.padOut, seed++);
            // Snapshot taken before composing, for the padding check below.
            const std::vector<std::uint8_t> before = out.bytes;
            ComposeInterleaved(s1.View(), s2.View(), out.View(), p);
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " gamma " << p.gamma);
            ExpectComposed(s1, s2, out, p);
            // The padding between rows is not the output's and stays untouched.
            for (int y = 0; y < out.height; ++y) {
                // Bytes from 4 * width up to the stride are padding; with padOut 0 this loop does
                // nothing.
                for (std::ptrdiff_t b = 4 * out.width; b < out.stride; ++b) {
                    ASSERT_EQ(out.bytes[y * out.stride + b], before[y * out.stride + b]);
                }
            }
        }
    }
}

TEST(ComposeInterleaved, OnePixelPairAndTransparency) {
    // Contents are overwritten below, and only the first pixel of each source is read.
    Buffer s1(1, 1, 0, 0), s2(1, 1, 0, 0), out(2, 2, 0, 0);
    const std::uint8_t dark[4] = {0, 128, 255, 0};
    const std::uint8_t bright[4] = {255, 128, 0, 0};
    std::copy(dark, dark + 4, s1.bytes.begin());
    std::copy(bright, bright + 4, s2.bytes.begin());
    ComposeInterleaved(s1.View(), s2.View(), out.View(), SynthesisParams{});
    // Alpha 0 in both sources is kept, and transparency does not clear the colour channels, which
    // are mapped as usual.
    const std::uint8_t expectedDark[4] = {236, MapDarkChannel(128, {}), 254, 0};
    const std::uint8_t expectedBright[4] = {210, 105, 0, 0};
    // The three non-top-left pixels of the 2x2 output all come from the single bright source
    // pixel.
    EXPECT_TRUE(std::equal(expectedDark, expectedDark + 4, out.Pixel(0, 0)));
    EXPECT_TRUE(std::equal(expectedBright, expectedBright + 4, out.Pixel(1, 0)));
    EXPECT_TRUE(std::equal(expectedBright, expectedBright + 4, out.Pixel(0, 1)));
    EXPECT_TRUE(std::equal(expectedBright, expectedBright + 4, out.Pixel(1, 1)));
}

}  // namespace

namespace {

TEST(ComposeStrip, StripsFromAnyRowMatchTheWholeComposition) {
    const SynthesisParams params{0.29, 100, 300, 40};
    // The sources, whole and pieces have different paddings, so the strip output is correct only
    // if every stride is honoured.
    Buffer s1(5, 7, 1, 11), s2(5, 7, 0, 12), whole(10, 14, 0, 13);
    ComposeInterleaved(s1.View(), s2.View(), whole.View(), params);
    const auto tables = synthesis::BuildChannelTables(params);
    // 14 rows split into strips of 3 or 4 leave a final strip of 2, so short last strips are
    // covered.
    for (int stripHeight : {1, 3, 4}) {
        Buffer pieces(10, 14, 2, 14);
        for (int first = 0; first < 14; first += stripHeight) {
            const int rows = std::min(stripHeight, 14 - first);
            // The strip view starts at row first of pieces and keeps that buffer's stride. first
            // tells ComposeStrip which source row and which parity each strip row has.
            imaging::PixelView strip{10, rows, pieces.stride, pieces.bytes.data() + first * pieces.stride};
            synthesis::ComposeStrip(s1.View(), s2.View(), strip, first, tables);
        }
        for (int y = 0; y < 14; ++y) {
            // 40 bytes are the 10 pixels of one row, so the padding is not compared.
            ASSERT_TRUE(std::equal(whole.Pixel(0, y), whole.Pixel(0, y) + 40, pieces.Pixel(0, y)))
                << "strip height " << stripHeight << ", row " << y;
        }
    }
}

}  // namespace

namespace {

// Outputs of many megabytes go through banded, streaming composition.
TEST(ComposeInterleaved, LargeOutputsMatchSmallStripsAndTheRule) {
    const SynthesisParams params{0.023, 220, 300, 10};
    const int width = 1101, height = 1003;  // odd sizes: bands cannot split evenly
    Buffer s1(width, height, 3, 21), s2(width, height, 1, 22);
    Buffer whole(2 * width - 1, 2 * height - 1, 2, 23);  // odd output: last cells are cut
    ComposeInterleaved(s1.View(), s2.View(), whole.View(), params);

    Buffer pieces(whole.width, whole.height, 0, 24);
    const auto tables = synthesis::BuildChannelTables(params);
    // Seven-row strips, all reusing one set of tables, rebuild the image; 2005 rows leave a final
    // strip of 3.
    for (int first = 0; first < pieces.height; first += 7) {
        const int rows = std::min(7, pieces.height - first);
        imaging::PixelView strip{pieces.width, rows, pieces.stride, pieces.bytes.data() + first * pieces.stride};
        synthesis::ComposeStrip(s1.View(), s2.View(), strip, first, tables);
    }
    for (int y = 0; y < whole.height; ++y) {
        // Only the 4 * width pixel bytes are compared, because whole has row padding and pieces
        // has none.
        ASSERT_TRUE(std::equal(whole.Pixel(0, y), whole.Pixel(0, y) + 4 * whole.width, pieces.Pixel(0, y)))
            << "row " << y;
    }
    // Sampling every 37th row and 41st column spot-checks the large output against the direct rule
    // for both cell parities.
    for (int y = 0; y < whole.height; y += 37) {
        for (int x = 0; x < whole.width; x += 41) {
            const bool fromDark = x % 2 == 0 && y % 2 == 0;
            const std::uint8_t* in = (fromDark ? s1 : s2).Pixel(x / 2, y / 2);
            for (int c = 0; c < 3; ++c) {
                const int expected = fromDark ? ExpectedDark(in[c], params) : ExpectedBright(in[c], params);
                ASSERT_EQ(whole.Pixel(x, y)[c], expected) << x << "," << y;
            }
            ASSERT_EQ(whole.Pixel(x, y)[3], in[3]);
        }
    }
}

}  // namespace
