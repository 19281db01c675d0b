// The row filters against the rule written out here from its definition:
// BGRA to RGBA, the None, Sub and Up filters as the PNG specification states
// them, and the choice between them by the smallest sum of the filtered
// bytes read as signed magnitudes, ties going to None, then Sub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/png/png_row_filter.h"
#include "tests/support/png_writer_cases.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the filter must write for one row: the type byte, then the bytes.
Bytes ExpectedFilteredRow(const Bytes& bgra, const Bytes& previousRgba, Bytes* rgba) {
    const std::size_t n = bgra.size();
    rgba->assign(n, 0);
    for (std::size_t i = 0; i < n; i += 4) {
        (*rgba)[i] = bgra[i + 2];
        (*rgba)[i + 1] = bgra[i + 1];
        (*rgba)[i + 2] = bgra[i];
        (*rgba)[i + 3] = bgra[i + 3];
    }
    Bytes candidates[3] = {Bytes(n), Bytes(n), Bytes(n)};
    long sums[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const int x = (*rgba)[i];
        const int left = i >= 4 ? (*rgba)[i - 4] : 0;
        const int above = previousRgba[i];
        const int filtered[3] = {x, x - left, x - above};
        for (int f = 0; f < 3; ++f) {
            candidates[f][i] = static_cast<std::uint8_t>(filtered[f]);
            const int asSigned = static_cast<std::int8_t>(candidates[f][i]);
            sums[f] += std::abs(asSigned);
        }
    }
    int best = 0;
    if (sums[1] < sums[best]) best = 1;
    if (sums[2] < sums[best]) best = 2;
    Bytes out(1 + n);
    out[0] = static_cast<std::uint8_t>(best);
    std::copy(candidates[best].begin(), candidates[best].end(), out.begin() + 1);
    return out;
}

struct RowsCase {
    const char* name;
    int width;
    // BGRA rows, top first.
    std::vector<Bytes> rows;
};

Bytes Repeated(const Bytes& pixel, int count) {
    Bytes row;
    for (int i = 0; i < count; ++i) row.insert(row.end(), pixel.begin(), pixel.end());
    return row;
}

Bytes Ramp(int width, int step) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
        const auto v = static_cast<std::uint8_t>(x * step);
        row.insert(row.end(), {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2), 255});
    }
    return row;
}

Bytes Noise(int width, int seed) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
        const auto p = testsupport::PixelBgra(testsupport::Content::Random, x, seed);
        row.insert(row.end(), p.begin(), p.end());
    }
    return row;
}

std::vector<RowsCase> Cases() {
    std::vector<RowsCase> cases = {
        // A flat row costs the same under None and Sub after the first
        // pixel; the tie goes to None.
        {"black rows", 9, {Bytes(36, 0), Bytes(36, 0)}},
        {"a ramp, which Sub flattens", 20, {Ramp(20, 3)}},
        {"a noisy row repeated, which Up cancels", 11, {Noise(11, 1), Noise(11, 1)}},
        {"bytes near 0x80, where signed magnitudes turn",
         5,
         {Repeated({0x7F, 0x80, 0x81, 0xFF}, 5), Repeated({0x00, 0x01, 0x7F, 0x80}, 5)}},
        {"one pixel: no left neighbour at all", 1, {{1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}}},
    };
    // Widths around the 16-byte blocks of the SSE2 loops.
    for (const int width : {2, 3, 4, 5, 7, 8, 9, 33, 100}) {
        std::vector<Bytes> rows;
        for (int y = 0; y < 6; ++y) rows.push_back(y % 3 == 2 ? Ramp(width, y) : Noise(width, y));
        cases.push_back({"noise and ramps", width, rows});
    }
    return cases;
}

TEST(RowFilter, FiltersEachRowAsTheCheapestOfNoneSubAndUp) {
    for (const RowsCase& c : Cases()) {
        SCOPED_TRACE(testing::Message() << c.name << ", width " << c.width);
        imaging::detail::RowFilter filter(c.width);
        filter.StartOfImage();
        Bytes previousRgba(4 * static_cast<std::size_t>(c.width), 0);
        for (std::size_t y = 0; y < c.rows.size(); ++y) {
            Bytes rgba;
            const Bytes expected = ExpectedFilteredRow(c.rows[y], previousRgba, &rgba);
            Bytes got(expected.size(), 0xEE);
            filter.FilterRow(c.rows[y].data(), got.data());
            EXPECT_EQ(got, expected) << "row " << y;
            previousRgba = rgba;
        }
    }
}

TEST(RowFilter, StartsEachImageWithoutARowAbove) {
    const Bytes first = Noise(6, 7);
    const Bytes second = Noise(6, 8);
    imaging::detail::RowFilter filter(6);
    filter.StartOfImage();
    Bytes once(25), again(25), scratch(25);
    filter.FilterRow(first.data(), once.data());
    filter.FilterRow(second.data(), scratch.data());
    filter.StartOfImage();
    filter.FilterRow(first.data(), again.data());
    EXPECT_EQ(again, once);
}

}  // namespace
