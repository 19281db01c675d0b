// Adler-32 values joined: the checksum of two runs one after the other, from
// each run's own, equals zlib's checksum of the whole, wherever the join is.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "imaging/deflate/checksums.h"
#include "tests/support/png_writer_cases.h"

namespace {

std::uint32_t ZlibAdler(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

TEST(Adler32Combine, JoinsRunsAsZlibChecksumsTheWhole) {
    struct Case {
        std::size_t first, second;
        std::uint8_t fill;  // 0 for noise
    };
    // Empty runs, the modulus (65521) on either side of a join, and runs long
    // enough that both sums wrap many times; bytes of 255 make them wrap soonest.
    const Case kCases[] = {{0, 0, 0},         {0, 7, 0},       {7, 0, 0},           {1, 1, 0},
                           {1, 65520, 0},     {65521, 1, 255}, {65520, 65522, 255}, {300000, 200000, 0},
                           {5552, 5553, 255}, {123457, 1, 255}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second << " bytes of " << int{c.fill});
        std::vector<std::uint8_t> bytes(c.first + c.second, c.fill);
        if (c.fill == 0) {
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(testsupport::Mix(i));
        }
        const std::uint32_t whole = ZlibAdler(bytes.data(), bytes.size());
        const std::uint32_t first = ZlibAdler(bytes.data(), c.first);
        const std::uint32_t second = ZlibAdler(bytes.data() + c.first, c.second);
        EXPECT_EQ(imaging::detail::Adler32Combine(first, second, c.second), whole);
    }
}

// A run past 4 GiB, which no 32-bit length holds: n zero bytes leave A as it
// was and add n times A to B (the checksum's definition), n taken modulo 65521.
TEST(Adler32Combine, TakesLengthsPastFourGibibytes) {
    const std::uint8_t text[] = {'D', 'u', 'o'};
    const std::uint32_t before = ZlibAdler(text, sizeof text);
    const std::uint64_t zeros = (std::uint64_t{1} << 32) + 12345;
    const std::uint64_t a = before & 0xffff, b = before >> 16;
    const std::uint32_t expected = static_cast<std::uint32_t>((b + zeros % 65521 * a) % 65521 << 16 | a);
    // The zeros' own checksum: A stays 1, B gains 1 per byte.
    const std::uint32_t ofZeros = static_cast<std::uint32_t>(zeros % 65521 << 16 | 1);
    EXPECT_EQ(imaging::detail::Adler32Combine(before, ofZeros, zeros), expected);
}

}  // namespace
