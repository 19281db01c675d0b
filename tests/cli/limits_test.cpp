// Sizes around the limits of what the tool holds, run through the real
// program: every size the options can ask for is made or refused with a
// message that names it, the limit and the option, and a refusal writes
// nothing. Each build applies the rule of its own address space; the sizes
// are worked by hand for all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;

namespace {

using tooltest::Rule;
using tooltest::RuleOfToolUnderTest;

std::string LimitText(Rule rule) { return "at most " + std::to_string(tooltest::MaxPixelsOf(rule)) + " pixels each"; }

// What a size meets in each rule. A size made in one rule but far from its
// limit proves nothing the size at that limit does not, and costs as much as
// any (a picture of 2^27 pixels takes a core about twenty seconds to scale
// and write): it is left to the builds whose limit it sits at. Sizes just
// under each limit are made wherever the limit's own size is; the size rule's
// table (sizing_test.cpp) has them in every build.
enum class Verdict { Made, Refused, NotHere };

struct Verdicts {
    Verdict linux64, gdiplus64, thirtyTwoBit;
    Verdict For(Rule rule) const {
        switch (rule) {
        case Rule::Linux64: return linux64;
        case Rule::Gdiplus64: return gdiplus64;
        case Rule::ThirtyTwoBit: return thirtyTwoBit;
        }
        return Verdict::NotHere;
    }
};
constexpr Verdict kMade = Verdict::Made, kRefused = Verdict::Refused, kNotHere = Verdict::NotHere;
constexpr Verdicts kRefusedEverywhere{kRefused, kRefused, kRefused};

struct LimitCase {
    const char* args;  // after the two pictures
    const char* pictures;
    int width, height;  // each picture, as the options scale it
    Verdicts verdicts;
    const char* option;  // the one a refusal names
};

// wide1/wide2 are 64 x 32 and square 32 x 32, so --width W makes the
// pictures W/2 x W/4 (halves rounded up); photo1/photo2 are 853 x 480, as
// the pictures the crash was first seen with.
const LimitCase kCases[] = {
    // The 32-bit rule: 2^27 = 134,217,728 pixels = 16384 x 8192.
    {"--width 32768 --enlarge", "wide1.png wide2.png", 16384, 8192, {kNotHere, kNotHere, kMade}, ""},
    {"--width 32770 --enlarge", "wide1.png wide2.png", 16385, 8193, {kNotHere, kNotHere, kRefused}, "--width"},
    {"--width 32768 --enlarge --fit pad", "wide1.png square.png", 16384, 8192, {kNotHere, kNotHere, kMade}, ""},
    {"--height 16386 --enlarge --fit crop",
     "wide1.png square.png",
     16386,
     8193,
     {kNotHere, kNotHere, kRefused},
     "--height"},
    {"--max-side 32768 --enlarge --max-bytes 1G --compress fast",
     "wide1.png wide2.png",
     16384,
     8192,
     {kNotHere, kNotHere, kMade},
     ""},
    {"--max-side 32770 --enlarge --max-bytes 1G",
     "wide1.png wide2.png",
     16385,
     8193,
     {kNotHere, kNotHere, kRefused},
     "--max-side"},
    // The 64-bit rule: 2^29 = 536,870,912 pixels = 32768 x 16384, whose
    // 2^31 bytes are one past INT_MAX: stride x rows at the int boundary,
    // with the last row still starting below it. GDI+ holds one pixel less.
    {"--width 65534 --enlarge", "wide1.png wide2.png", 32767, 16384, {kNotHere, kMade, kRefused}, "--width"},
    {"--width 65536 --enlarge", "wide1.png wide2.png", 32768, 16384, {kMade, kRefused, kRefused}, "--width"},
    {"--width 65538 --enlarge", "wide1.png wide2.png", 32769, 16385, kRefusedEverywhere, "--width"},
    {"--width 65538 --enlarge --fit pad", "wide1.png square.png", 32769, 16385, kRefusedEverywhere, "--width"},
    {"--width 65538 --enlarge --fit crop", "wide1.png square.png", 32769, 16385, kRefusedEverywhere, "--width"},
    {"--max-side 65538 --enlarge --max-bytes 10MB", "wide1.png wide2.png", 32769, 16385, kRefusedEverywhere,
     "--max-side"},
    // As first reported: each of these crashed.
    {"--width 70000 --enlarge", "photo1.png photo2.png", 35000, 19695, kRefusedEverywhere, "--width"},
    {"--width 65536 --enlarge", "photo1.png photo2.png", 32768, 18439, kRefusedEverywhere, "--width"},
    {"--width 100000 --enlarge", "photo1.png photo2.png", 50000, 28136, kRefusedEverywhere, "--width"},
    {"--height 40000 --enlarge", "photo1.png photo2.png", 35542, 20000, kRefusedEverywhere, "--height"},
    {"--max-side 92682 --enlarge", "photo1.png photo2.png", 46341, 26077, kRefusedEverywhere, "--max-side"},
    {"--width 70000 --enlarge --fit pad", "photo1.png photo2.png", 35000, 19695, kRefusedEverywhere, "--width"},
    {"--width 70000 --enlarge --max-bytes 10MB", "photo1.png photo2.png", 35000, 19695, kRefusedEverywhere, "--width"},
    // The smaller of two requests decides, and is the one named.
    {"--width 100000 --height 40000 --enlarge", "photo1.png photo2.png", 35542, 20000, kRefusedEverywhere, "--height"},
};

// A picture's size as the PNG header says, without decoding its rows.
std::pair<std::uint32_t, std::uint32_t> HeaderSize(const fs::path& png) {
    std::ifstream file(png, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const auto be32 = [&](int at) {
        return static_cast<std::uint32_t>(header[at]) << 24 | static_cast<std::uint32_t>(header[at + 1]) << 16 |
               static_cast<std::uint32_t>(header[at + 2]) << 8 | header[at + 3];
    };
    return {be32(16), be32(20)};
}

bool EndsWithIend(const fs::path& png) {
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(png);
    static const std::uint8_t kIend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return bytes.size() >= sizeof kIend && std::equal(std::end(kIend) - 12, std::end(kIend), bytes.end() - 12);
}

class CliLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tooltest::ToolProgram())) << tooltest::ToolProgram() << " is not built";
        const auto write = [&](const char* name, int width, int height, std::uint32_t seed) {
            ASSERT_TRUE(
                testsupport::WriteRgbaPng(dir_ / name, width, height, filecheck::RandomRgba(width, height, seed)));
        };
        write("wide1.png", 64, 32, 1);
        write("wide2.png", 64, 32, 2);
        write("square.png", 32, 32, 3);
        write("photo1.png", 853, 480, 4);
        write("photo2.png", 853, 480, 5);
    }

    filecheck::TempDir dir_;
};

// Runs every row whose verdict in this build's rule is `wanted`.
void RunRows(const filecheck::TempDir& dir, Verdict wanted) {
    const Rule rule = RuleOfToolUnderTest();
    for (const LimitCase& c : kCases) {
        if (c.verdicts.For(rule) != wanted) continue;
        SCOPED_TRACE(std::string(c.pictures) + " " + c.args);
        const tooltest::RunResult run =
            tooltest::RunIn(dir.path(), std::string(c.pictures) + " -o out.png -q " + c.args);
        if (wanted == kMade) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(HeaderSize(dir / "out.png"), std::make_pair(2 * static_cast<std::uint32_t>(c.width),
                                                                  2 * static_cast<std::uint32_t>(c.height)));
            EXPECT_TRUE(EndsWithIend(dir / "out.png"));
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
            const std::string output = std::to_string(2 * c.width) + "x" + std::to_string(2 * c.height);
            for (const std::string& part : {size, "an output of " + output, std::string(LimitText(rule)),
                                            "ask for a smaller " + std::string(c.option)}) {
                EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
            }
            EXPECT_FALSE(fs::exists(dir / "out.png"));
        }
        fs::remove(dir / "out.png");
    }
}

TEST_F(CliLimitsTest, EverySizePastTheLimitIsRefusedWithIt) { RunRows(dir_, kRefused); }

// Pictures of 2 GiB each in a 64-bit build (a minute of work for two cores,
// several under the sanitizers), 512 MiB in a 32-bit one.
TEST_F(CliLimitsTest, TheSizeAtTheLimitIsMade) { RunRows(dir_, kMade); }

// A side past what any build takes, however few the pixels.
TEST_F(CliLimitsTest, ASidePastAMillionIsRefusedEverywhere) {
    const tooltest::RunResult run =
        tooltest::RunIn(dir_.path(), "wide1.png wide2.png -o out.png --height 2000000 --enlarge");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("2000000x1000000"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("at most 1000000 pixels on a side"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--height"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

}  // namespace
