// The strip pipeline through the writer: every row asked for once and in
// order, the same bytes whatever the thread count, strips that refer back
// into earlier ones, and a producer's failure stopping it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/png/png_writer.h"
#include "tests/support/png_decode.h"
#include "tests/support/png_writer_cases.h"

namespace {

using namespace imaging;
using namespace testsupport;

struct RoundTripCase {
    int width;
    int height;
    int stripRows;  // 0: the writer's own choice
    Content content;
};

const RoundTripCase kRoundTrips[] = {
    {1, 1, 0, Content::Random},
    {3, 1, 0, Content::Random},
    {1, 7, 0, Content::Photo},
    {1, 7, 1, Content::Random},
    {5, 3, 2, Content::Photo},
    {17, 9, 4, Content::Random},
    {31, 64, 5, Content::Flat},
    // Rows wider than deflate's window: the history before a strip is part
    // of one row plus the row above it.
    {9001, 5, 2, Content::Photo},
    // Narrow rows: the history reaches back over many earlier strips, to
    // the top of the image.
    {3, 300, 1, Content::Flat},
    {7, 500, 3, Content::Photo},
    // The history starts part-way down, inside an earlier strip.
    {1000, 40, 3, Content::Photo},
    {1001, 40, 7, Content::Flat},
    // Several strips of the writer's own size.
    {701, 1200, 0, Content::Photo},
    {640, 1100, 0, Content::Random},
    {1500, 900, 0, Content::Flat},
};

TEST(EncodePng, RoundTripsBitExactWhateverTheThreadCount) {
    for (const DeflateEngine engine : kEngines) {
        for (const RoundTripCase& c : kRoundTrips) {
            const std::vector<std::uint8_t> expected = ExpectedRgba(c.content, c.width, c.height);
            for (const int threads : {1, 2, 4}) {
                SCOPED_TRACE(testing::Message()
                             << Name(engine) << ", " << c.width << " x " << c.height << " " << Name(c.content)
                             << ", strip rows " << c.stripRows << ", threads " << threads);
                const auto decoded =
                    DecodePng(EncodeOrFail(c.width, c.height, c.content, Options(threads, c.stripRows, 45455, engine)));
                ASSERT_TRUE(decoded);
                EXPECT_EQ(decoded->width, c.width);
                EXPECT_EQ(decoded->height, c.height);
                EXPECT_TRUE(decoded->rgba == expected);
            }
        }
    }
}

TEST(EncodePng, WritesTheSameBytesForAnyThreadCount) {
    for (const DeflateEngine engine : kEngines) {
        const std::string one = EncodeOrFail(333, 200, Content::Photo, Options(1, 9, 45455, engine));
        for (const int threads : {2, 3, 8, 0}) {
            EXPECT_TRUE(EncodeOrFail(333, 200, Content::Photo, Options(threads, 9, 45455, engine)) == one)
                << Name(engine) << ", " << threads << " threads";
        }
    }
}

TEST(EncodePng, StripsReferBackIntoEarlierStrips) {
    // Random rows repeating every second row: filtered, each row repeats the
    // one two above. One-row strips that could not refer back to it would
    // each cost the row's 4000 bytes, as libdeflate's do: it takes no
    // dictionary.
    const RowProducer twoRandomRows = [](int firstRow, int endRow, const PixelView& strip) {
        for (int y = firstRow; y < endRow; ++y) {
            for (int x = 0; x < strip.width; ++x) {
                const auto p = PixelBgra(Content::Random, x, y % 2);
                std::copy(p.begin(), p.end(), strip.Row(y - firstRow) + 4 * x);
            }
        }
        return true;
    };
    for (const DeflateEngine engine : {DeflateEngine::Isal, DeflateEngine::Zlib}) {
        std::string png;
        ASSERT_EQ(EncodePng(1000, 400, twoRandomRows, Options(2, 1, 45455, engine), &png), PngWriteResult::Ok);
        EXPECT_LT(png.size(), 3 * 4000u + 400u * 100u) << Name(engine);
        const auto decoded = DecodePng(png);
        ASSERT_TRUE(decoded);
        std::vector<std::uint8_t> expected;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 1000; ++x) {
                const auto p = PixelBgra(Content::Random, x, y % 2);
                expected.insert(expected.end(), {p[2], p[1], p[0], p[3]});
            }
        }
        EXPECT_TRUE(decoded->rgba == expected) << Name(engine);
    }
}

TEST(EncodePng, AsksForEveryRowOnceInOrder) {
    const struct {
        int width;
        int height;
        int stripRows;
    } cases[] = {{1, 1, 0}, {4, 10, 3}, {4, 9, 3}, {2, 5, 100}, {300, 2000, 0}, {100000, 12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", strip rows " << c.stripRows);
        int nextRow = 0;
        bool viewsRight = true;
        const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
            viewsRight = viewsRight && firstRow == nextRow && endRow > firstRow && endRow <= c.height &&
                         strip.width == c.width && strip.height == endRow - firstRow &&
                         strip.stride >= 4 * static_cast<std::ptrdiff_t>(c.width) && strip.data != nullptr;
            if (c.stripRows > 0) viewsRight = viewsRight && (endRow - firstRow == c.stripRows || endRow == c.height);
            nextRow = endRow;
            return true;
        };
        std::string png;
        EXPECT_EQ(EncodePng(c.width, c.height, producer, Options(3, c.stripRows), &png), PngWriteResult::Ok);
        EXPECT_TRUE(viewsRight);
        EXPECT_EQ(nextRow, c.height);
    }
}

TEST(EncodePng, ReportsProgressUpToTheLastRow) {
    std::vector<std::pair<int, int>> reports;
    PngWriteOptions options = Options(2, 7);
    options.progress = [&](int done, int total) { reports.emplace_back(done, total); };
    std::string png;
    ASSERT_EQ(EncodePng(10, 50, ProducerOf(Content::Photo), options, &png), PngWriteResult::Ok);
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, 50);
        if (i > 0) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
        }
    }
    EXPECT_EQ(reports.back().first, 50);
}

TEST(EncodePng, StopsWhenTheProducerFails) {
    // The failing strip: the first, one in the middle, the last (strips of
    // 10 rows out of 100).
    for (const int failingStrip : {0, 4, 9}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "strip " << failingStrip << ", threads " << threads);
            int calls = 0;
            bool calledAfterFailure = false;
            const RowProducer producer = [&](int firstRow, int, const PixelView&) {
                calledAfterFailure = calledAfterFailure || calls > failingStrip;
                ++calls;
                return firstRow != failingStrip * 10;
            };
            std::string png = "left over";
            EXPECT_EQ(EncodePng(64, 100, producer, Options(threads, 10), &png), PngWriteResult::ProducerFailed);
            EXPECT_TRUE(png.empty());
            EXPECT_FALSE(calledAfterFailure);
        }
    }
}

}  // namespace
