// Output sizes from the command line's requests, fitting one picture to
// another, and the search for the largest output within a byte budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "synthesis/byte_budget.h"
#include "synthesis/sizing.h"

namespace {

using synthesis::FitMode;
using synthesis::PictureSize;
using synthesis::RequestedSize;
using synthesis::SizeRequest;

constexpr bool kThirtyTwoBit = sizeof(void*) == 4;

TEST(ScaledPictureSize, MeetsEveryRequestAtTheLargestScale) {
    // Worked by hand: the scale is the smallest of (request / 2) / side,
    // capped at 1 unless enlarging; each side is rounded half up.
    const struct {
        PictureSize picture;
        SizeRequest request;
        RequestedSize expected;
    } cases[] = {
        {{4000, 3000}, {}, {4000, 3000}},
        {{4000, 3000}, {0, 0, 2000}, {1000, 750}},
        {{3000, 4000}, {0, 0, 2000}, {750, 1000}},
        {{4000, 3000}, {1001, 0, 0}, {500, 375}},  // odd widths round down
        {{4000, 3000}, {0, 300, 0}, {200, 150}},
        {{4000, 3000}, {1000, 200, 0}, {133, 100}},     // 4000 * 100 / 3000 = 133.3
        {{4000, 3000}, {1000, 0, 600}, {300, 225}},     // the smaller request wins
        {{600, 400}, {2000, 0, 0}, {600, 400}},         // never enlarged unasked
        {{600, 400}, {2000, 0, 0, true}, {1000, 667}},  // 400 * 1000 / 600 = 666.7
        {{600, 400}, {0, 0, 1200, true}, {600, 400}},
        {{4, 3}, {4, 0, 0}, {2, 2}},     // 3 * 2 / 4 = 1.5 rounds up
        {{3, 1000}, {0, 0, 2}, {1, 1}},  // never below one pixel
        {{1000000, 1}, {0, 0, 2000000, true}, {1000000, 1}},
        // Sides far past any int: the size rule is what refuses them.
        {{1000000, 1}, {0, 2000000, 0, true}, {1000000000000, 1000000}},
        {{1, 1000000}, {2000000, 0, 0, true}, {1000000, 1000000000000}},
        {{853, 480}, {70000, 0, 0, true}, {35000, 19695}},  // 480 * 35000 / 853 = 19695.2
    };
    for (const auto& c : cases) {
        const RequestedSize got = synthesis::ScaledPictureSize(c.picture, c.request);
        EXPECT_EQ(got, c.expected) << c.picture.width << "x" << c.picture.height << " w" << c.request.width << " h"
                                   << c.request.height << " max" << c.request.maxSide << ": got " << got.width << "x"
                                   << got.height;
    }
}

// Every size a picture is scaled to is held to the rule of this build's
// address space: 2^27 pixels in 32-bit builds, 2^29 in 64-bit ones (2^29 - 1
// under GDI+, whose INT counts bytes), at most 10^6 on a side. The int
// boundary of stride x rows (2^31 bytes) is the 64-bit limit itself.
TEST(HeldToSizeRule, RefusesWhatThisBuildCannotHold) {
    constexpr bool kGdiplus =
#ifdef _WIN32
        true;
#else
        false;
#endif
    const struct {
        RequestedSize size;
        bool in32Bit, in64Bit;
    } cases[] = {
        {{1, 1}, true, true},
        {{16383, 8192}, true, true},         // just under 2^27
        {{16384, 8192}, true, true},         // 2^27
        {{16385, 8192}, false, true},        // just over
        {{11586, 11586}, false, true},       // 134,235,396
        {{32767, 16384}, false, true},       // just under 2^29
        {{32768, 16384}, false, !kGdiplus},  // 2^29: 2^31 bytes, one past INT_MAX
        {{32769, 16384}, false, false},      // just over
        {{35000, 19695}, false, false},      // 2.76 GB
        {{1000000, 536}, false, true},       // 536,000,000
        {{1000001, 1}, false, false},        // a side past 10^6
        {{1000000000000, 1000000}, false, false},
        {{0, 5}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        const std::optional<PictureSize> held = synthesis::HeldToSizeRule(c.size);
        const bool expected = kThirtyTwoBit ? c.in32Bit : c.in64Bit;
        ASSERT_EQ(held.has_value(), expected);
        if (held) {
            EXPECT_EQ(*held, (PictureSize{static_cast<int>(c.size.width), static_cast<int>(c.size.height)}));
        }
    }
}

TEST(WithLongSide, KeepsTheAspectRatio) {
    EXPECT_EQ(synthesis::WithLongSide({4000, 3000}, 1000), (PictureSize{1000, 750}));
    EXPECT_EQ(synthesis::WithLongSide({3000, 4000}, 999), (PictureSize{749, 999}));  // 749.25
    EXPECT_EQ(synthesis::WithLongSide({4000, 3000}, 1), (PictureSize{1, 1}));
    EXPECT_EQ(synthesis::WithLongSide({4000, 3000}, 4000), (PictureSize{4000, 3000}));
}

TEST(PlaceFitted, CropCoversPadFitsStretchFills) {
    const struct {
        PictureSize picture, target;
        FitMode mode;
        double left, top, right, bottom;  // of the picture
        int x, y, width, height;          // in the target
    } cases[] = {
        // 400 x 200 to cover 100 x 100 at scale 1/2: the middle 200 x 200.
        {{400, 200}, {100, 100}, FitMode::Crop, 100, 0, 300, 200, 0, 0, 100, 100},
        // 100 x 300 to cover 200 x 200 at scale 2: the middle 100 x 100.
        {{100, 300}, {200, 200}, FitMode::Crop, 0, 100, 100, 200, 0, 0, 200, 200},
        // 3 x 2 to cover 4 x 4 at scale 2: 2 x 2 of it, from x = 0.5.
        {{3, 2}, {4, 4}, FitMode::Crop, 0.5, 0, 2.5, 2, 0, 0, 4, 4},
        // 400 x 200 into 100 x 100 at scale 1/4: 100 x 50, 25 from the top.
        {{400, 200}, {100, 100}, FitMode::Pad, 0, 0, 400, 200, 0, 25, 100, 50},
        // 3 x 1 into 4 x 4 at scale 4/3: 4 x 1 (1.33 rounded), one row down.
        {{3, 1}, {4, 4}, FitMode::Pad, 0, 0, 3, 1, 0, 1, 4, 1},
        {{400, 200}, {100, 100}, FitMode::Stretch, 0, 0, 400, 200, 0, 0, 100, 100},
        {{100, 100}, {100, 100}, FitMode::Pad, 0, 0, 100, 100, 0, 0, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height << " to " << c.target.width << "x"
                                        << c.target.height << " mode " << static_cast<int>(c.mode));
        const synthesis::Placement p = synthesis::PlaceFitted(c.picture, c.target, c.mode);
        EXPECT_DOUBLE_EQ(p.sourceLeft, c.left);
        EXPECT_DOUBLE_EQ(p.sourceTop, c.top);
        EXPECT_DOUBLE_EQ(p.sourceRight, c.right);
        EXPECT_DOUBLE_EQ(p.sourceBottom, c.bottom);
        EXPECT_EQ(p.left, c.x);
        EXPECT_EQ(p.top, c.y);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
    }
}

// A file-size model: fixed bytes plus a power of the side, optionally with a
// repeatable wobble of a few percent, as real pictures have.
struct SizeModel {
    double fixed, perSide, exponent, wobble;
    std::uint64_t operator()(int side) const {
        const double noise = 1 + wobble * std::sin(side * 12.9898);
        return static_cast<std::uint64_t>(fixed + perSide * std::pow(side, exponent) * noise);
    }
};

TEST(FindLargestWithin, FindsTheLargestFitInAFewMeasurements) {
    const struct {
        SizeModel model;
        int maxLongSide;
        std::uint64_t budget;
        bool sketches;
        int maxMeasurements;
        // How much larger sketches run for being compressed fast while the
        // file is compressed well: 1.25 to 3 on photographs and paintings.
        double sketchesCompressedFast = 1;
    } cases[] = {
        {{79, 1.8, 2.0, 0}, 4000, 8u << 20, false, 4},  // photo-like, 8 MiB from ~29 MB
        {{79, 3.5, 1.8, 0}, 4000, 8u << 20, false, 4},  // detail grows as pictures shrink
        {{79, 0.5, 2.2, 0}, 6000, 1000000, false, 5},
        {{79, 1.8, 2.0, 0.03}, 4000, 5u << 20, false, 5},  // not quite monotonic
        {{79, 1.8, 2.0, 0}, 4000, 100000000, false, 1},    // the whole size fits at once
        {{79, 40, 2.0, 0}, 3000, 2000, false, 5},          // a thumbnail
        // With sketches, the whole size is not measured when it cannot fit.
        {{79, 1.8, 2.0, 0}, 4000, 8u << 20, true, 3},
        {{79, 3.5, 1.8, 0}, 4000, 8u << 20, true, 3},
        {{79, 1.8, 2.0, 0.03}, 4000, 5u << 20, true, 4},
        {{79, 1.8, 2.0, 0}, 4000, 100000000, true, 1},
        {{79, 1.8, 2.0, 0}, 4000, 20000000, true, 3},  // it might fit: measured, then corrected
        {{79, 40, 2.0, 0}, 3000, 2000, true, 4},
        // Sketches compressed fast, the file well.
        {{79, 1.8, 2.0, 0}, 4000, 8u << 20, true, 3, 1.25},
        {{79, 3.5, 1.8, 0}, 4000, 4000000, true, 3, 2},
        {{79, 1.8, 2.0, 0.03}, 4000, 5u << 20, true, 4, 3},
        {{79, 0.5, 2.2, 0}, 6000, 1000000, true, 3, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "exponent " << c.model.exponent << " budget " << c.budget
                                        << (c.sketches ? " with sketches" : "") << " x" << c.sketchesCompressedFast);
        std::map<int, std::uint64_t> measured;
        // Rough shrinking keeps more detail than resampling: sketches run
        // 8 % large near the whole size and more the smaller they are.
        const synthesis::SketchNear sketch = [&](int side) -> std::optional<synthesis::SizeSketch> {
            const double bias =
                c.sketchesCompressedFast * (1.08 + 0.02 * std::log2(static_cast<double>(c.maxLongSide) / side));
            return synthesis::SizeSketch{side, static_cast<std::uint64_t>(static_cast<double>(c.model(side)) * bias)};
        };
        const auto result = synthesis::FindLargestWithin(
            c.budget, c.maxLongSide,
            [&](int side) {
                EXPECT_GE(side, 1);
                EXPECT_LE(side, c.maxLongSide);
                return std::optional<std::uint64_t>(measured[side] = c.model(side));
            },
            c.sketches ? sketch : synthesis::SketchNear());
        ASSERT_EQ(result.outcome, synthesis::BudgetOutcome::Fits);
        EXPECT_EQ(result.bytes, c.model(result.longSide));
        EXPECT_LE(result.bytes, c.budget);
        // Within 2 % of the budget, or the next size up is known not to fit.
        const bool close = static_cast<double>(result.bytes) >= 0.98 * static_cast<double>(c.budget);
        const bool nextTooLarge = measured.count(result.longSide + 1) && measured[result.longSide + 1] > c.budget;
        EXPECT_TRUE(close || nextTooLarge || result.longSide == c.maxLongSide) << result.bytes;
        EXPECT_LE(result.measurements, c.maxMeasurements);
        EXPECT_EQ(result.measurements, static_cast<int>(measured.size()));
        // The whole size costs the most to measure; it is measured only
        // where sketches leave a chance that it fits.
        const bool wholeMayFit = c.model(c.maxLongSide) <= 2 * c.budget;
        if (c.sketches && !wholeMayFit) {
            EXPECT_EQ(measured.count(c.maxLongSide), 0u);
        }
    }
}

TEST(FindLargestWithin, SaysWhenNothingFitsOrAMeasurementFails) {
    const SizeModel model{79, 1.8, 2.0, 0};
    const auto tooSmall = synthesis::FindLargestWithin(70, 4000, [&](int side) { return std::optional(model(side)); });
    EXPECT_EQ(tooSmall.outcome, synthesis::BudgetOutcome::CannotFit);
    EXPECT_EQ(tooSmall.bytes, model(1));  // the smallest size was tried

    int calls = 0;
    const auto failed = synthesis::FindLargestWithin(1000, 4000, [&](int) -> std::optional<std::uint64_t> {
        ++calls;
        return std::nullopt;
    });
    EXPECT_EQ(failed.outcome, synthesis::BudgetOutcome::Failed);
    EXPECT_EQ(calls, 1);
}

}  // namespace
