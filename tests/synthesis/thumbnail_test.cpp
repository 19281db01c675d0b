// The thumbnail a board makes: area averages, worked by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "synthesis/thumbnail.h"

namespace {

using synthesis::PictureSize;

// Feeds the source to an AreaShrinker in strips of stripRows rows, top to bottom. Each strip gets
// its first row's index and a stride of width times 4 bytes. Finish then writes the to-sized BGRA
// result into a tightly packed buffer.
std::vector<std::uint8_t> Shrunk(const std::vector<std::uint8_t>& bgra, PictureSize from, PictureSize to,
                                 int stripRows) {
    synthesis::AreaShrinker shrinker(from, to);
    for (int first = 0; first < from.height; first += stripRows) {
        // The last strip may be shorter: 11 rows in strips of 4 arrive as 4, 4 and 3.
        const int rows = std::min(stripRows, from.height - first);
        shrinker.Add(
            first, {from.width, rows, from.width * 4, bgra.data() + static_cast<std::size_t>(first) * from.width * 4});
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(to.width) * to.height * 4);
    shrinker.Finish({to.width, to.height, to.width * 4, out.data()});
    return out;
}

// Each level becomes one opaque BGRA pixel with equal blue, green and red.
std::vector<std::uint8_t> Grey(std::initializer_list<int> levels) {
    std::vector<std::uint8_t> bgra;
    for (int level : levels) {
        for (int k = 0; k < 3; ++k) bgra.push_back(static_cast<std::uint8_t>(level));
        bgra.push_back(255);
    }
    return bgra;
}

// In "whole cells" the left cell averages 236, 100, 100 and 100 to 536 / 4 = 134, and the right
// averages 10, 20, 30 and 40 to 25.
TEST(AreaShrinker, AveragesTheAreaEachPixelCovers) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> source;
        PictureSize from, to;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        // Each thumbnail pixel covers 1.5 source pixels: 0 and half of 90
        // make 30; half of 90 and 180 make 150.
        {"a pixel split between two", Grey({0, 90, 180}), {3, 1}, {2, 1}, Grey({30, 150})},
        // 2 x 2 cells, as the gamma-trick file is made of.
        {"whole cells", Grey({236, 100, 10, 20, 100, 100, 30, 40}), {4, 2}, {2, 1}, Grey({134, 25})},
        {"down a column", Grey({0, 90, 180}), {1, 3}, {1, 2}, Grey({30, 150})},
        // Colours count by their alpha; alpha by area: 127.5 rounds up.
        {"a transparent neighbour", {0, 0, 200, 255, 7, 7, 7, 0}, {2, 1}, {1, 1}, {0, 0, 200, 128}},
        {"nothing to shrink", Grey({1, 2, 3, 4}), {2, 2}, {2, 2}, Grey({1, 2, 3, 4})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shrunk(c.source, c.from, c.to, 1), c.expected) << c.what;
    }
}

TEST(AreaShrinker, StripsOfAnyHeightGiveTheSameThumbnail) {
    const PictureSize from{13, 11}, to{5, 4};
    std::vector<std::uint8_t> source(static_cast<std::size_t>(from.width) * from.height * 4);
    // An irregular byte pattern, so any difference in how rows are split across strips would show
    // in the output.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 37 + i / 5);
    // Strips of 4 do not divide 11 rows, and strips of 11 hand over the whole picture at once.
    const auto oneByOne = Shrunk(source, from, to, 1);
    EXPECT_EQ(Shrunk(source, from, to, 4), oneByOne);
    EXPECT_EQ(Shrunk(source, from, to, 11), oneByOne);
}

// A 1920 x 1080 picture with a long side of 250 gets a short side of 1080 x 250 / 1920 = 140.625,
// which rounds to 141. No side falls below one pixel: 1000 x 1 stays 1 high.
TEST(ThumbnailSize, ShrinksTheLongerSideOnly) {
    const struct {
        PictureSize picture;
        int longSide;
        PictureSize expected;
    } cases[] = {
        {{1920, 1080}, 250, {250, 141}},                               // 140.625 rounds up
        {{1080, 1920}, 250, {141, 250}}, {{100, 50}, 250, {100, 50}},  // never enlarged
        {{1000, 1}, 250, {250, 1}},      {{2, 2}, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(synthesis::ThumbnailSize(c.picture, c.longSide), c.expected)
            << c.picture.width << "x" << c.picture.height << " to " << c.longSide;
    }
}

}  // namespace
