// The size limits as this build applies them, against worked values for a
// 32-bit and a 64-bit address space: every tree runs the column of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imaging/size_limits.h"

namespace {

using imaging::Status;

constexpr bool kThirtyTwoBit = sizeof(void*) == 4;
constexpr auto kOk = Status::Ok;
constexpr auto kInvalid = Status::InvalidParameter;
constexpr auto kOutOfMemory = Status::OutOfMemory;

struct LimitCase {
    std::int64_t width;
    std::int64_t height;
    Status in32Bit;
    Status in64Bit;
};

std::string Describe(const LimitCase& c) { return std::to_string(c.width) + " x " + std::to_string(c.height); }

// A 32-bit build takes 512 MiB of 32-bit pixels per picture (2^27 pixels), a
// 64-bit one 2 GiB (2^29 pixels); no side may pass 10^6 in either.
const LimitCase kSourceCases[] = {
    {1, 1, kOk, kOk},
    {0, 5, kInvalid, kInvalid},
    {5, 0, kInvalid, kInvalid},
    {-1, 5, kInvalid, kInvalid},
    {INT64_MIN, 1, kInvalid, kInvalid},
    {1000000, 1, kOk, kOk},
    {1000001, 1, kInvalid, kInvalid},
    {1, 1000001, kInvalid, kInvalid},
    {INT64_MAX, INT64_MAX, kInvalid, kInvalid},
    {1000000, 134, kOk, kOk},           // 536,000,000 bytes
    {1000000, 135, kOutOfMemory, kOk},  // 540,000,000 bytes
    {11585, 11585, kOk, kOk},           // 536,848,900 bytes
    {11586, 11586, kOutOfMemory, kOk},  // 536,941,584 bytes
    {16384, 8192, kOk, kOk},            // 2^29 bytes exactly
    {16384, 8193, kOutOfMemory, kOk},
    {16384, 16384, kOutOfMemory, kOk},  // 1 GiB
    {32768, 16384, kOutOfMemory, kOk},  // 2^31 bytes exactly: a 32K panorama
    {32768, 16385, kOutOfMemory, kOutOfMemory},
    {65536, 16384, kOutOfMemory, kOutOfMemory},  // 2^32 bytes: zero in a 32-bit size_t
    {60000, 60000, kOutOfMemory, kOutOfMemory},
    {1000000, 1000000, kOutOfMemory, kOutOfMemory},
};

TEST(CheckSourceSize, FollowsTheAddressSpace) {
    for (const LimitCase& c : kSourceCases) {
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(imaging::CheckSourceSize(c.width, c.height), kThirtyTwoBit ? c.in32Bit : c.in64Bit);
    }
}

struct FileCase {
    const char* what;
    std::uint64_t bytes;
    Status in32Bit;
    Status in64Bit;
};

// A source file read whole may hold 1 GiB in a 32-bit build, and in a 64-bit
// one the largest picture's 2 GiB of pixels, as an uncompressed 32-bit BMP
// holds them, with 64 KiB to spare for headers: 2,147,549,184 bytes.
const FileCase kFileCases[] = {
    {"a byte", 1, kOk, kOk},
    {"32-bit BMP of 16384 x 8192, the 32-bit build's largest", 54 + (std::uint64_t{1} << 29), kOk, kOk},
    {"1 GiB", std::uint64_t{1} << 30, kOk, kOk},
    {"1 GiB and a byte", (std::uint64_t{1} << 30) + 1, kOutOfMemory, kOk},
    {"32-bit BMP of 32768 x 16384, the 64-bit build's largest", 54 + (std::uint64_t{1} << 31), kOutOfMemory, kOk},
    {"2 GiB and 64 KiB", 2147549184, kOutOfMemory, kOk},
    {"2 GiB, 64 KiB and a byte", 2147549185, kOutOfMemory, kOutOfMemory},
    {"4 GiB", std::uint64_t{1} << 32, kOutOfMemory, kOutOfMemory},
    {"the most a size can say", UINT64_MAX, kOutOfMemory, kOutOfMemory},
};

TEST(CheckSourceFileSize, FollowsTheAddressSpace) {
    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imaging::CheckSourceFileSize(c.bytes), kThirtyTwoBit ? c.in32Bit : c.in64Bit);
    }
}

// Blank images go up to the output of the largest source, four times its
// pixels (2^31 bytes in 32 bits, 2^33 in 64), but no further than one block
// can address: 2^31 - 1 bytes in 32 bits, 536,870,911 pixels.
const LimitCase kBlankCases[] = {
    {1, 1, kOk, kOk},
    {0, 1, kInvalid, kInvalid},
    {1, -1, kInvalid, kInvalid},
    {23170, 23170, kOk, kOk},  // 536,848,900 pixels
    {536870911, 1, kOk, kOk},
    {536870912, 1, kOutOfMemory, kOk},
    {32768, 16384, kOutOfMemory, kOk},  // 2^29 pixels
    {65536, 32768, kOutOfMemory, kOk},  // 2^31 pixels, 2^33 bytes
    {65536, 32769, kOutOfMemory, kOutOfMemory},
    {INT32_MAX, 2, kOutOfMemory, kOutOfMemory},
    {2000001, 2000001, kOutOfMemory, kOutOfMemory},
};

TEST(CheckBlankSize, FollowsTheAddressSpace) {
    for (const LimitCase& c : kBlankCases) {
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(imaging::CheckBlankSize(c.width, c.height), kThirtyTwoBit ? c.in32Bit : c.in64Bit);
    }
}

struct GdiplusCase {
    std::int64_t width;
    std::int64_t height;
    bool fits;
};

// The same in every build: a row of the image drawn at twice its width,
// 64 bits a source pixel, and the image's bytes, 4 a pixel, each in an INT.
const GdiplusCase kGdiplusCases[] = {
    {1, 1, true},          {0, 1, false},         {1, -1, false}, {33554431, 1, true},  // 2,147,483,584 bits
    {33554432, 1, false},                                                               // 2^31 bits
    {1, 536870911, true},                                                               // 2,147,483,644 bytes
    {1, 536870912, false},                                                              // 2^31 bytes
    {23170, 23170, true},                                                               // 2,147,395,600 bytes
    {23171, 23171, false},                                                              // 2,147,580,964 bytes
    {32768, 16384, false},  // 2^31 bytes: more than GDI+ holds, though Linux takes it
    {INT64_MAX, 1, false}, {1, INT64_MAX, false},
};

TEST(FitsGdiplusArithmetic, KeepsEveryCountInAnInt) {
    for (const GdiplusCase& c : kGdiplusCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(imaging::FitsGdiplusArithmetic(c.width, c.height), c.fits);
    }
}

}  // namespace
