// The command-line tool's bytes: Best compression changes bytes and never
// pixels, and is the same from every build; plain runs write what they
// always have; the opt-in refinements (--auto, --dither, the thumbnail
// preview) say what they did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/cli/cli_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/recorded_outputs.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;
using namespace filecheck;
using testsupport::ReadFileBytes;

namespace {

using clitest::CliTest;
using tooltest::RunResult;

// Best compression writes other bytes, never other pixels: the samples at
// full size hold the same pixels and gamma either way, in under half the
// bytes.
TEST_F(CliTest, BestCompressionChangesBytesNotPixels) {
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    ASSERT_EQ(Run("night.png day.png -o fast.png -q").exitCode, 0);
    ASSERT_EQ(Run("night.png day.png -o best.png -q --compress best").exitCode, 0);
    const testsupport::RawImage fast = testsupport::ReadPngRaw(dir_ / "fast.png");
    const testsupport::RawImage best = testsupport::ReadPngRaw(dir_ / "best.png");
    ASSERT_TRUE(fast.ok && best.ok);
    EXPECT_EQ(best.width, fast.width);
    EXPECT_EQ(best.height, fast.height);
    EXPECT_TRUE(best.rgba == fast.rgba);
    EXPECT_EQ(GamaValue(dir_ / "best.png"), 2300u);
    EXPECT_LT(fs::file_size(dir_ / "best.png") * 2, fs::file_size(dir_ / "fast.png"));
}

// The default compression writes, byte for byte, what the tool wrote before
// it had a second one: size and CRC-32 recorded then from each build. The
// 32-bit Windows build deflates with ISA-L's portable C, the others with its
// assembly.
TEST_F(CliTest, DefaultCompressionWritesWhatItAlwaysHas) {
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    ASSERT_EQ(Run("night.png day.png -o out.png -q").exitCode, 0);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir_ / "out.png");
    const bool win32 = tooltest::ToolTree() == "win32";
    EXPECT_EQ(bytes.size(), win32 ? 29419u : 31405u);
    EXPECT_EQ(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), win32 ? 0xe80602a5u : 0x6db9f0deu);
}

// Runs without --dither, --auto or --preview-thumbnail write the bytes they
// wrote before those options existed: the file, previews, scaled and fitted
// to a budget, at other parameters.
TEST_F(CliTest, PlainRunsWriteWhatTheyAlwaysHave) {
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    for (const recorded::BestRun& run : recorded::kBestRuns) {
        SCOPED_TRACE(run.options);
        ASSERT_EQ(Run(std::string("night.png day.png --force -q ") + run.options).exitCode, 0);
        EXPECT_EQ(recorded::DigestOf(ReadFileBytes(dir_ / "out.png")), run.digest);
    }
}

// --auto says what it chose and the file records that gamma; --dither
// changes only picture 1's dots; the thumbnail preview is the file's stored
// pixels averaged, 8 x 8 each here, with no gamma chunk.
TEST_F(CliTest, OptInRefinementsSayWhatTheyDid) {
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    const RunResult automatic =
        Run("night.png day.png --auto --dither -o out.png --preview-thumbnail th.png --thumbnail-size 120");
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    const std::size_t at = automatic.out.find("gamma ");
    ASSERT_NE(at, std::string::npos) << automatic.out;
    EXPECT_TRUE(automatic.out.rfind("Chose ", at) == 0 || automatic.out.rfind("Kept the defaults", at) == 0)
        << automatic.out;
    const double gamma = std::stod(automatic.out.substr(at + 6));
    // As the file records any gamma: scaled, then truncated (0.018 gives 1799).
    EXPECT_EQ(GamaValue(dir_ / "out.png"), static_cast<std::uint32_t>(std::trunc(gamma * 100000)));

    const auto out = testsupport::ReadPngRaw(dir_ / "out.png");
    const auto thumbnail = testsupport::ReadPngRaw(dir_ / "th.png");
    ASSERT_EQ(out.width, 960);
    ASSERT_EQ(thumbnail.width, 120);
    ASSERT_EQ(thumbnail.height, 80);
    EXPECT_EQ(ChunkTypes(dir_ / "th.png"), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    int wrong = 0;
    for (int y = 0; y < thumbnail.height; ++y) {
        for (int x = 0; x < thumbnail.width; ++x) {
            for (int k = 0; k < 4; ++k) {
                int sum = 0;
                for (int j = 0; j < 8; ++j) {
                    for (int i = 0; i < 8; ++i) sum += out.Pixel(8 * x + i, 8 * y + j)[k];
                }
                if (thumbnail.Pixel(x, y)[k] != (2 * sum + 64) / 128) ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    ASSERT_EQ(Run("night.png day.png -o plain.png -q").exitCode, 0);
    ASSERT_EQ(Run("night.png day.png -o dithered.png --dither -q").exitCode, 0);
    const auto plain = testsupport::ReadPngRaw(dir_ / "plain.png"),
               dithered = testsupport::ReadPngRaw(dir_ / "dithered.png");
    int dotsChanged = 0, othersChanged = 0;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            const bool differs = !std::equal(plain.Pixel(x, y), plain.Pixel(x, y) + 4, dithered.Pixel(x, y));
            (x % 2 == 0 && y % 2 == 0 ? dotsChanged : othersChanged) += differs;
        }
    }
    EXPECT_GT(dotsChanged, 1000);
    EXPECT_EQ(othersChanged, 0);
    EXPECT_EQ(Run("night.png day.png -o budget.png --dither --max-bytes 100000 -q").exitCode, 0);
    EXPECT_LE(fs::file_size(dir_ / "budget.png"), 100000u);
}

// Best compression is the same on every build: the Windows builds of the
// tool write the file this build's writes, byte for byte, fitted to a
// budget or not.
TEST_F(CliTest, BestCompressionIsTheSameFromEveryBuild) {
    if (tooltest::ToolTree() == "native") GTEST_SKIP() << "compares a Windows build of the tool with this one";
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    for (const char* options : {"--compress best", "--max-bytes 5000"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Run(std::string("night.png day.png -o tool.png --force -q ") + options).exitCode, 0);
        const std::string native =
            tooltest::ShellQuote(DUOGLINT_CLI) + " night.png day.png -o native.png --force -q " + options;
        ASSERT_EQ(std::system(("cd " + tooltest::ShellQuote(dir_.path().string()) + " && " + native).c_str()), 0);
        EXPECT_TRUE(ReadFileBytes(dir_ / "tool.png") == ReadFileBytes(dir_ / "native.png"));
    }
}

}  // namespace
