// The composition: each map against worked values and the rule stated from
// its definition, and the whole output and its strips against the rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/interleave_rule.h"
#include "synthesis/composition.h"

using synthesis::ComposeInterleaved;
using synthesis::MapBrightChannel;
using synthesis::MapDarkChannel;
using synthesis::SynthesisParams;

namespace {

using testsupport::ExpectedBright;
using testsupport::ExpectedDark;
using testsupport::FromDark;

// Worked values, computed apart from this code with Python's floats from the
// definition of each map; they pin the maps down where the slow statement
// in tests/support/interleave_rule.h could share a mistake with the code.
TEST(ChannelMaps, WorkedValues) {
    // Each row gives the parameters (gamma, fade1, fade2, shift; {} is the defaults), an input
    // byte, and the expected dark and bright outputs. For {0.5, 200, 230, 5} and byte 128, u =
    // (200 / 255 * 128 + 5) / 255 ≈ 0.413 and 255 * sqrt(u) ≈ 163.9 gives 163, while the bright
    // map gives 230 / 255 * 128 ≈ 115.4, so 115.
    const struct {
        SynthesisParams params;
        int byte, dark, bright;
    } cases[] = {
        {{}, 0, 236, 0},
        {{}, 17, 241, 14},
        {{}, 128, 250, 105},
        {{}, 255, 254, 210},
        {{1.0, 255, 255, 0}, 200, 200, 200},
        {{0.5, 200, 230, 5}, 128, 163, 115},
        {{0.5, 200, 230, 5}, 254, 228, 229},
        {{-0.5, 220, 210, 10}, 0, 7, 0},
        {{-0.5, 220, 210, 10}, 1, 211, 1},      // 1 / sqrt(u) beyond 255 wraps
        {{0.023, 220, 300, 10}, 255, 254, 44},  // 300 / 255 * 255 wraps
        {{0.023, 220, -1, 10}, 17, 241, 17},    // fade2 read as 4294967295
        {{0.023, 220, -1, 10}, 128, 250, 0},    // beyond the 32-bit range
        {{40.0, 255, 510, 255}, 1, 42, 2},
        {{40.0, 255, 510, 255}, 128, 0, 0},
        {{2.0, 220, 210, 2000000000}, 200, 0, 165},
    };
    for (const auto& c : cases) {
        // All four parameters and the byte are printed, so a failing row can be found among rows
        // that share a gamma.
        SCOPED_TRACE(testing::Message() << "gamma " << c.params.gamma << " fade1 " << c.params.fade1 << " fade2 "
                                        << c.params.fade2 << " shift " << c.params.shift << " byte " << c.byte);
        EXPECT_EQ(MapDarkChannel(static_cast<std::uint8_t>(c.byte), c.params), c.dark);
        EXPECT_EQ(MapBrightChannel(static_cast<std::uint8_t>(c.byte), c.params), c.bright);
        // The slow statement is held to the same worked values, so a mistake shared by it and the
        // code still fails here.
        EXPECT_EQ(ExpectedDark(c.byte, c.params), c.dark);
        EXPECT_EQ(ExpectedBright(c.byte, c.params), c.bright);
    }
}

struct ParamCase {
    const char* name;
    SynthesisParams params;
};

// The cases reach past the normal ranges: gamma 0, negative and infinite, fade values of -1 and
// above 255, and shifts that push u above 1.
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

TEST(ChannelMaps, EveryByteMatchesTheDirectRule) {
    for (const auto& c : kParamCases) {
        for (int byte = 0; byte < 256; ++byte) {
            // ASSERT stops at the first byte that differs, so one broken map reports one failure
            // rather than 256 for each case.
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
    // 300 / 255 * 255 = 300, and 300 - 256 leaves 44 in the byte.
    EXPECT_EQ(MapBrightChannel(255, {0.023, 220, 300, 10}), 44);  // 300 wraps
    EXPECT_EQ(MapDarkChannel(200, {0.023, 0, 210, 0}), 0);        // u = 0
    // With fade1 and shift both 0, u is 0 for every byte, and its negative power is infinite; the
    // map must yield 0.
    EXPECT_EQ(MapDarkChannel(200, {-0.5, 0, 210, 0}), 0);         // pow(0, -0.5) is infinite
    const SynthesisParams minusOne{0.023, 220, -1, 10};
    // fade2 read as 4294967295 makes fade2 / 255 equal 16843009 (0x01010101), so byte 127 gives
    // 0x7F7F7F7F, whose low byte is 127.
    EXPECT_EQ(MapBrightChannel(127, minusOne), 127);
    // Byte 128 gives 0x80808080, past the signed 32-bit range, and the map is expected to yield 0.
    EXPECT_EQ(MapBrightChannel(128, minusOne), 0);
}

// A buffer with its own stride, filled with a recognisable pattern.
struct Buffer {
    int width, height;
    // The stride is in bytes and includes 4 bytes for each pad pixel at the end of every row.
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> bytes;

    // Every byte is filled at random, padding included, so the padding can later be compared with
    // what it held before.
    Buffer(int w, int h, int padPixels, std::uint32_t seed) : width(w), height(h), stride(4 * (w + padPixels)) {
        bytes.resize(static_cast<size_t>(stride) * h);
        std::mt19937 random(seed);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    }
    imaging::PixelView View() { return {width, height, stride, bytes.data()}; }
    // Works for any stride, so one reader serves sources, outputs and strips with their different
    // paddings.
    const std::uint8_t* Pixel(int x, int y) const { return bytes.data() + y * stride + 4 * x; }
};

// Output pixel (x, y) comes from pixel (x / 2, y / 2) of s1 or s2, as FromDark chooses. Colour
// bytes must match the rule's ExpectedOutputByte, and alpha must be the source's alpha unchanged.
void ExpectComposed(const Buffer& s1, const Buffer& s2, const Buffer& out, const SynthesisParams& p) {
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const std::uint8_t* in = (FromDark(x, y) ? s1 : s2).Pixel(x / 2, y / 2);
            const std::uint8_t* got = out.Pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                const int expected = testsupport::ExpectedOutputByte(x, y, in[ch], p);
                ASSERT_EQ(got[ch], expected) << "pixel " << x << "," << y << " channel " << ch;
            }
            ASSERT_EQ(got[3], in[3]) << "alpha at " << x << "," << y;
        }
    }
}

struct SizeCase {
    int width, height, pad1, pad2, padOut;
};

TEST(ComposeInterleaved, FillsEveryOutputPixelForAnySizeAndStride) {
    // The sizes include 1 by 1 and odd dimensions, with padding set separately on each source and
    // on the output.
    const SizeCase cases[] = {
        {1, 1, 0, 0, 0}, {3, 5, 0, 0, 0}, {7, 2, 1, 0, 0}, {4, 3, 0, 3, 0}, {5, 5, 0, 0, 7}, {9, 4, 2, 5, 3},
    };
    // The defaults, a negative gamma with fade2 -1, and fade2 300 with a large shift.
    const SynthesisParams params[] = {{}, {-0.5, 0, -1, 0}, {0.29, 100, 300, 4000}};
    // The seed rises for every buffer, so no two buffers start with the same bytes.
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        for (const auto& p : params) {
            Buffer s1(c.width, c.height, c.pad1, seed++);
            Buffer s2(c.width, c.height, c.pad2, seed++);
            // The output is exactly twice the sources in each dimension.
            Buffer out(2 * c.width, 2 * c.height, c.padOut, seed++);
            const std::vector<std::uint8_t> before = out.bytes;
            ComposeInterleaved(s1.View(), s2.View(), out.View(), p);
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " gamma " << p.gamma);
            ExpectComposed(s1, s2, out, p);
            // The padding between rows is not the output's and stays untouched.
            for (int y = 0; y < out.height; ++y) {
                // The bytes from 4 * width up to the stride are the row's padding.
                for (std::ptrdiff_t b = 4 * out.width; b < out.stride; ++b) {
                    ASSERT_EQ(out.bytes[y * out.stride + b], before[y * out.stride + b]);
                }
            }
        }
    }
}

TEST(ComposeInterleaved, OnePixelPairAndTransparency) {
    // These random fills are overwritten below; only their sizes matter.
    Buffer s1(1, 1, 0, 0), s2(1, 1, 0, 0), out(2, 2, 0, 0);
    const std::uint8_t dark[4] = {0, 128, 255, 0};
    const std::uint8_t bright[4] = {255, 128, 0, 0};
    std::copy(dark, dark + 4, s1.bytes.begin());
    std::copy(bright, bright + 4, s2.bytes.begin());
    ComposeInterleaved(s1.View(), s2.View(), out.View(), SynthesisParams{});
    // Both sources have alpha 0, and it must come through unchanged.
    const std::uint8_t expectedDark[4] = {236, 250, 254, 0};  // worked values above
    const std::uint8_t expectedBright[4] = {210, 105, 0, 0};
    // Only the top left pixel of the 2 by 2 cell takes picture 1; the other three take picture 2.
    EXPECT_TRUE(std::equal(expectedDark, expectedDark + 4, out.Pixel(0, 0)));
    EXPECT_TRUE(std::equal(expectedBright, expectedBright + 4, out.Pixel(1, 0)));
    EXPECT_TRUE(std::equal(expectedBright, expectedBright + 4, out.Pixel(0, 1)));
    EXPECT_TRUE(std::equal(expectedBright, expectedBright + 4, out.Pixel(1, 1)));
}

// first gives the strip's row in the whole output, so the dark and bright pattern lines up however
// the rows are split. The channel tables are built once and shared by all strips.
TEST(ComposeStrip, StripsFromAnyRowMatchTheWholeComposition) {
    const SynthesisParams params{0.29, 100, 300, 40};
    Buffer s1(5, 7, 1, 11), s2(5, 7, 0, 12), whole(10, 14, 0, 13);
    ComposeInterleaved(s1.View(), s2.View(), whole.View(), params);
    const auto tables = synthesis::BuildChannelTables(params);
    for (int stripHeight : {1, 3, 4}) {
        Buffer pieces(10, 14, 2, 14);
        for (int first = 0; first < 14; first += stripHeight) {
            // The last strip is cut short: 14 rows in strips of 4 are 4, 4, 4 and 2.
            const int rows = std::min(stripHeight, 14 - first);
            // The strip views the pieces buffer at its first row and uses that buffer's stride.
            imaging::PixelView strip{10, rows, pieces.stride, pieces.bytes.data() + first * pieces.stride};
            synthesis::ComposeStrip(s1.View(), s2.View(), strip, first, tables);
        }
        for (int y = 0; y < 14; ++y) {
            // 40 bytes are the 10 pixels of a row; the padding is not compared.
            ASSERT_TRUE(std::equal(whole.Pixel(0, y), whole.Pixel(0, y) + 40, pieces.Pixel(0, y)))
                << "strip height " << stripHeight << ", row " << y;
        }
    }
}

// A large output of odd size, whole and in strips of another height.
TEST(ComposeInterleaved, LargeOutputsMatchSmallStripsAndTheRule) {
    const SynthesisParams params{0.023, 220, 300, 10};
    const int width = 1101, height = 1003;
    Buffer s1(width, height, 3, 21), s2(width, height, 1, 22);
    // 2201 by 2005 pixels, so the last column and row hold only half of their cells.
    Buffer whole(2 * width - 1, 2 * height - 1, 2, 23);  // odd output: last cells are cut
    ComposeInterleaved(s1.View(), s2.View(), whole.View(), params);

    Buffer pieces(whole.width, whole.height, 0, 24);
    const auto tables = synthesis::BuildChannelTables(params);
    // 2005 rows in strips of 7 make 286 full strips and a last one of 3 rows.
    for (int first = 0; first < pieces.height; first += 7) {
        const int rows = std::min(7, pieces.height - first);
        imaging::PixelView strip{pieces.width, rows, pieces.stride, pieces.bytes.data() + first * pieces.stride};
        synthesis::ComposeStrip(s1.View(), s2.View(), strip, first, tables);
    }
    for (int y = 0; y < whole.height; ++y) {
        ASSERT_TRUE(std::equal(whole.Pixel(0, y), whole.Pixel(0, y) + 4 * whole.width, pieces.Pixel(0, y)))
            << "row " << y;
    }
    // A sparse grid checks the rule directly and stays cheap, while the comparison above covers
    // every byte of the whole output.
    for (int y = 0; y < whole.height; y += 37) {
        for (int x = 0; x < whole.width; x += 41) {
            const std::uint8_t* in = (FromDark(x, y) ? s1 : s2).Pixel(x / 2, y / 2);
            for (int c = 0; c < 3; ++c) {
                const int expected = testsupport::ExpectedOutputByte(x, y, in[c], params);
                ASSERT_EQ(whole.Pixel(x, y)[c], expected) << x << "," << y;
            }
            ASSERT_EQ(whole.Pixel(x, y)[3], in[3]);
        }
    }
}

}  // namespace
