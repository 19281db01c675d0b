// ShrinkRoughly: each block of factor x factor source pixels averaged
// (rounded down) into one, bytes as they are; what is left over at the right
// and bottom edges is not read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/resample.h"

namespace {

TEST(ShrinkRoughly, AveragesEachBlockAndDropsTheEdgeLeftOver) {
    // 5 x 3 source, factor 2: a 2 x 1 target from the top-left 4 x 2 pixels.
    // Every byte of source pixel (x, y) is 10 * x + 100 * y + channel; the
    // fifth column and third row hold 255s, which must not be read.
    const int width = 5, height = 3;
    std::vector<std::uint8_t> source(std::size_t{4} * width * height, 255);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c)
                source[4 * (y * width + x) + c] = static_cast<std::uint8_t>(10 * x + 100 * y + c);
        }
    }
    std::vector<std::uint8_t> target(8, 0);
    ASSERT_TRUE(imaging::ShrinkRoughly({width, height, 4 * width, source.data()}, 2, {2, 1, 8, target.data()}));
    // Left block: x 0..1, y 0..1 -> (0 + 10 + 100 + 110) / 4 = 55, plus the
    // channel. Right block: x 2..3 -> (20 + 30 + 120 + 130) / 4 = 75.
    EXPECT_EQ(target, (std::vector<std::uint8_t>{55, 56, 57, 58, 75, 76, 77, 78}));

    // Averages round down: 1 + 2 + 2 + 2 = 7, / 4 = 1.
    std::vector<std::uint8_t> ones = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    std::vector<std::uint8_t> one(4, 0);
    ASSERT_TRUE(imaging::ShrinkRoughly({2, 2, 8, ones.data()}, 2, {1, 1, 4, one.data()}));
    EXPECT_EQ(one, (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

TEST(ShrinkRoughly, RefusesATargetOfAnotherSize) {
    std::vector<std::uint8_t> source(4 * 4 * 4, 0), target(4 * 4, 0);
    EXPECT_FALSE(imaging::ShrinkRoughly({4, 4, 16, source.data()}, 2, {2, 1, 8, target.data()}));
    EXPECT_FALSE(imaging::ShrinkRoughly({4, 4, 16, source.data()}, 0, {2, 2, 8, target.data()}));
    EXPECT_FALSE(imaging::ShrinkRoughly({1, 1, 4, source.data()}, 2, {0, 0, 0, target.data()}));
}

}  // namespace

namespace {

// The resampler finds rows at row x stride in int: a view whose last row
// starts past INT_MAX bytes would be written at a negative offset. Such views
// are refused before a pixel is touched, so these point at memory holding
// far fewer rows than they claim.
TEST(ResampleRegion, RefusesViewsWhoseRowsLieBeyondAnInt) {
    std::vector<std::uint8_t> small(4 * 4 * 4, 128);
    std::vector<std::uint8_t> target(4 * 3 * 4);
    const imaging::ConstPixelView source{4, 4, 16, small.data()};
    const struct {
        int height;
        std::ptrdiff_t stride;
    } refused[] = {
        {3, std::ptrdiff_t{1} << 30},  // last row at 2^31
        {16385, 131072},               // 32768 x 16385: last row at 2^31
        {2, std::ptrdiff_t{1} << 31},  // the stride itself
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, stride " << c.stride);
        if (sizeof(void*) < 8 && c.stride > INT32_MAX) continue;
        const imaging::PixelView hugeTarget{4, c.height, c.stride, target.data()};
        EXPECT_FALSE(imaging::ResampleRegion(source, 0.5, 0.5, 3.5, 3.5, hugeTarget));
        const imaging::ConstPixelView hugeSource{4, c.height, c.stride, small.data()};
        EXPECT_FALSE(
            imaging::ResampleRegion(hugeSource, 0.5, 0.5, 3.5, 1.5, imaging::PixelView{4, 3, 16, target.data()}));
    }
    // The same region into a view of its real size is resampled.
    const imaging::PixelView fitting{4, 3, 16, target.data()};
    EXPECT_TRUE(imaging::ResampleRegion(source, 0.5, 0.5, 3.5, 3.5, fitting));
    EXPECT_EQ(target[0], 128);
}

}  // namespace
