// Best compression through the writer, read back by the independent reader:
// RGB when every pixel is opaque and RGBA otherwise, the same pixels either
// way; Sub on the rows of repeated pixels only where a sample says it pays;
// the same bytes with any thread count and on every build; the picture read
// twice, a failure in either reading stopping it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/png/png_writer.h"
#include "tests/support/png_decode.h"
#include "tests/support/png_writer_cases.h"

namespace {

using namespace imaging;
using namespace testsupport;

// Pixels as a producer makes them, in BGRA.
using PixelAt = std::array<std::uint8_t, 4> (*)(int x, int y);

RowProducer ProducerOf(PixelAt pixel) {
    return [pixel](int firstRow, int endRow, const PixelView& strip) {
        for (int y = firstRow; y < endRow; ++y) {
            for (int x = 0; x < strip.width; ++x) {
                const auto p = pixel(x, y);
                std::copy(p.begin(), p.end(), strip.Row(y - firstRow) + 4 * x);
            }
        }
        return true;
    };
}

std::string EncodeOrFail(int width, int height, PixelAt pixel, const PngWriteOptions& options) {
    std::string png;
    EXPECT_EQ(EncodePng(width, height, ProducerOf(pixel), options, &png), PngWriteResult::Ok);
    return png;
}

std::vector<std::uint8_t> RgbaOf(PixelAt pixel, int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return rgba;
}

std::uint8_t Noise(int x, int y, int salt) {
    return static_cast<std::uint8_t>(Mix(static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint32_t>(x)) >> salt);
}

// The layout Best's filters are made for: in each 2 x 2 cell the top-left
// pixel from the dark picture (near black), the other three one pixel of
// the bright picture, so each odd row repeats every bright pixel twice.
std::array<std::uint8_t, 4> Cell(int x, int y, std::array<std::uint8_t, 3> bright) {
    if (x % 2 == 0 && y % 2 == 0) return {static_cast<std::uint8_t>(Noise(x, y, 0) % 4), 0, 0, 0xFF};
    return {bright[0], bright[1], bright[2], 0xFF};
}

// A smooth bright picture: Sub leaves the odd rows nearly all small values.
std::array<std::uint8_t, 4> SmoothPair(int x, int y) {
    const int cx = x / 2, cy = y / 2;
    return Cell(x, y,
                {static_cast<std::uint8_t>(cx / 3 + cy), static_cast<std::uint8_t>(cx / 2),
                 static_cast<std::uint8_t>(128 + cy / 4)});
}

// A detailed bright picture: neighbours unrelated, so Sub only loses the
// repeats.
std::array<std::uint8_t, 4> DetailedPair(int x, int y) {
    const int cx = x / 2, cy = y / 2;
    return Cell(x, y, {Noise(cx, cy, 8), Noise(cx, cy, 16), Noise(cx, cy, 24)});
}

std::array<std::uint8_t, 4> OpaqueButTheLastPixel(int x, int y) {
    auto p = PixelBgra(Content::Photo, x, y);
    if (x == 100 && y == 299) p[3] = 0xFE;
    return p;
}

std::array<std::uint8_t, 4> Photo(int x, int y) { return PixelBgra(Content::Photo, x, y); }
std::array<std::uint8_t, 4> Random(int x, int y) { return PixelBgra(Content::Random, x, y); }
std::array<std::uint8_t, 4> Flat(int x, int y) { return PixelBgra(Content::Flat, x, y); }

struct PictureCase {
    const char* name;
    PixelAt pixel;
    int width;
    int height;
    int stripRows;  // 0: the writer's own choice
    bool opaque;
};

const PictureCase kPictures[] = {
    {"one pixel", Flat, 1, 1, 0, true},
    {"one row", Photo, 9, 1, 0, true},
    {"one column", Random, 1, 9, 2, false},
    {"odd strips", SmoothPair, 31, 64, 5, true},
    {"strips of one row", DetailedPair, 17, 9, 1, true},
    {"smooth pairs", SmoothPair, 640, 700, 0, true},
    {"detailed pairs", DetailedPair, 641, 700, 0, true},
    {"random alpha", Random, 300, 200, 7, false},
    {"one pixel not opaque", OpaqueButTheLastPixel, 333, 300, 0, false},
};

TEST(BestCompression, KeepsEveryPixelAndLeavesOutOnlyAnOpaqueAlpha) {
    for (const PictureCase& c : kPictures) {
        const std::vector<std::uint8_t> expected = RgbaOf(c.pixel, c.width, c.height);
        for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            std::string png;
            ASSERT_EQ(EncodePng(c.width, c.height, ProducerOf(c.pixel), BestOptions(threads, c.stripRows), &png),
                      PngWriteResult::Ok);
            const auto decoded = DecodePng(png, ColorTypes::RgbOrRgba);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->colorType, c.opaque ? 2 : 6);
            EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes));
            EXPECT_EQ(decoded->width, c.width);
            EXPECT_EQ(decoded->height, c.height);
            EXPECT_TRUE(decoded->rgba == expected);
        }
    }
}

// Rows mixing both pictures stay unfiltered; the rows of repeated pixels
// take Sub on a smooth picture, where it leaves small differences, and stay
// unfiltered on a detailed one, where deflate copies each repeat.
TEST(BestCompression, FiltersTheRowsOfRepeatedPixelsBySample) {
    const struct {
        PixelAt pixel;
        int stripRows;  // odd: strips that start on odd rows too
        int oddRowFilter;
    } kCases[] = {{SmoothPair, 0, 1}, {SmoothPair, 7, 1}, {DetailedPair, 0, 0}, {DetailedPair, 9, 0}};
    for (const auto& c : kCases) {
        const auto decoded =
            DecodePng(EncodeOrFail(640, 700, c.pixel, BestOptions(2, c.stripRows)), ColorTypes::RgbOrRgba);
        ASSERT_TRUE(decoded);
        for (int y = 0; y < decoded->height; ++y) {
            ASSERT_EQ(decoded->filters[y], y % 2 == 0 ? 0 : c.oddRowFilter)
                << "row " << y << ", strips of " << c.stripRows;
        }
    }
}

TEST(BestCompression, WritesTheSameBytesForAnyThreadCount) {
    for (const PictureCase& c : kPictures) {
        const std::string one = EncodeOrFail(c.width, c.height, c.pixel, BestOptions(1, c.stripRows));
        for (const int threads : {2, 3, 8, 0}) {
            EXPECT_TRUE(EncodeOrFail(c.width, c.height, c.pixel, BestOptions(threads, c.stripRows)) == one)
                << c.name << ", " << threads << " threads";
        }
    }
}

// Recorded from the native build: every build, 32- and 64-bit, Linux and
// Windows, must write exactly these files. (A new libdeflate may change
// them on all builds at once; they are then recorded again.)
TEST(BestCompression, WritesTheSameBytesOnEveryBuild) {
    const struct {
        const char* name;
        PixelAt pixel;
        int width;
        int height;
        std::size_t size;
        std::uint32_t crc;
    } kFiles[] = {
        {"smooth pairs", SmoothPair, 640, 700, 258620, 0xabb9c5b1},
        {"detailed pairs", DetailedPair, 641, 700, 703035, 0x0d6b609f},
        {"random alpha", Random, 300, 200, 240299, 0x8e3038ae},
    };
    for (const auto& f : kFiles) {
        const std::string png = EncodeOrFail(f.width, f.height, f.pixel, BestOptions(2, 0));
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(png.data()), static_cast<uInt>(png.size())));
        EXPECT_EQ(png.size(), f.size) << f.name;
        EXPECT_EQ(crc, f.crc) << f.name << std::hex << " crc " << crc;
    }
}

// Once to see whether every pixel is opaque, once to write them.
TEST(BestCompression, ReadsThePictureTwiceInOrder) {
    std::vector<std::pair<int, int>> asked;
    const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
        asked.emplace_back(firstRow, endRow);
        return ProducerOf(Photo)(firstRow, endRow, strip);
    };
    std::string png;
    ASSERT_EQ(EncodePng(50, 23, producer, BestOptions(3, 5), &png), PngWriteResult::Ok);
    const std::vector<std::pair<int, int>> once = {{0, 5}, {5, 10}, {10, 15}, {15, 20}, {20, 23}};
    std::vector<std::pair<int, int>> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(asked, twice);
}

TEST(BestCompression, StopsWhenTheProducerFailsInEitherReading) {
    for (const int failingCall : {2, 7}) {
        int calls = 0;
        const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
            return ++calls != failingCall && ProducerOf(Photo)(firstRow, endRow, strip);
        };
        std::string png = "left over";
        EXPECT_EQ(EncodePng(50, 23, producer, BestOptions(2, 5), &png), PngWriteResult::ProducerFailed)
            << "call " << failingCall;
        EXPECT_TRUE(png.empty());
        std::uint64_t bytes = 1;
        calls = 0;
        EXPECT_EQ(MeasurePng(50, 23, producer, BestOptions(2, 5), &bytes), PngWriteResult::ProducerFailed);
        EXPECT_EQ(bytes, 0u);
    }
}

TEST(BestCompression, IsCountedAsItIsWritten) {
    for (const PictureCase& c : kPictures) {
        std::uint64_t bytes = 0;
        ASSERT_EQ(MeasurePng(c.width, c.height, ProducerOf(c.pixel), BestOptions(2, c.stripRows), &bytes),
                  PngWriteResult::Ok);
        EXPECT_EQ(bytes, EncodeOrFail(c.width, c.height, c.pixel, BestOptions(2, c.stripRows)).size()) << c.name;
    }
}

}  // namespace
