// The command-line tool's output sizes: sizes and fits that shape it, bad
// ones refused before anything is written, scaled pixels against an
// independent resampler (ImageMagick), and byte budgets met closely and
// never exceeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;
using namespace filecheck;
using testsupport::ReadFileBytes;
using tooltest::ShellQuote;

namespace {

using clitest::CliTest;
using tooltest::RunResult;

// Smooth colour with a little noise, hard-edged stripes (where filtering in
// linear light and in sRGB part ways) and an alpha ramp.
std::vector<std::uint8_t> PhotoLike(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            p[0] = static_cast<std::uint8_t>(40 + 180 * u + static_cast<double>(random() % 9));
            p[1] = static_cast<std::uint8_t>(220 - 150 * v * u + static_cast<double>(random() % 9));
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(6 * u + 3 * v));
            p[3] = static_cast<std::uint8_t>(255 - 120 * v);
            if ((x / 3 + y / 4) % 3 == 0) p[0] = p[1] = 250;
            if ((x / 2 + y / 3) % 4 == 1) p[2] = 8;
        }
    }
    return rgba;
}

class CliSizingTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "wide1.png", 60, 40, PhotoLike(60, 40, 1)));
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "wide2.png", 60, 40, PhotoLike(60, 40, 2)));
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "square.png", 40, 40, PhotoLike(40, 40, 3)));
    }
};

TEST_F(CliSizingTest, SizesAndFitsShapeTheOutput) {
    const struct {
        const char* args;
        int width, height;  // of out.png
    } cases[] = {
        {"wide1.png wide2.png", 120, 80},
        {"wide1.png wide2.png --max-side 40", 40, 26},  // pictures 20 x 13.3
        {"wide1.png wide2.png --width 30", 30, 20},
        {"wide1.png wide2.png --width 31", 30, 20},  // odd widths round down
        {"wide1.png wide2.png --height 21", 30, 20},
        {"wide1.png wide2.png --width 60 --height 20", 30, 20},
        {"wide1.png wide2.png --width 200", 120, 80},  // never enlarged unasked
        {"wide1.png wide2.png --width 200 --enlarge", 200, 134},
        {"wide1.png square.png --fit crop", 120, 80},
        {"wide1.png square.png --fit pad", 120, 80},
        {"wide1.png square.png --fit stretch --max-side 60", 60, 40},
        {"square.png wide1.png --fit=crop --height 20", 20, 20},
        {"wide1.png wide2.png --fit pad", 120, 80},  // same sizes: nothing to fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = Run(std::string(c.args) + " -o out.png --force");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const testsupport::RawImage out = testsupport::ReadPngRaw(dir_ / "out.png");
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_NE(run.out.find(std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos) << run.out;
    }
}

TEST_F(CliSizingTest, BadSizesFitsAndBudgetsAreRefusedBeforeAnythingIsWritten) {
    const struct {
        const char* args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--width 0", 2, "--width"},
        {"--width -4", 2, "--width"},
        {"--width 1", 2, "--width"},
        {"--width 2000001", 2, "--width"},
        {"--width 12px", 2, "--width"},
        {"--width 0x10", 2, "--width"},
        {"--height abc", 2, "--height"},
        {"--max-side 1e3", 2, "--max-side"},
        {"--fit zoom", 2, "--fit"},
        {"--fit ''", 2, "--fit"},
        {"--max-bytes 0", 2, "--max-bytes"},
        {"--max-bytes 8X", 2, "--max-bytes"},
        {"--max-bytes -5", 2, "--max-bytes"},
        {"--max-bytes 8.5M", 2, "--max-bytes"},
        {"--max-bytes 99999999999G", 2, "--max-bytes"},
        {"--max-bytes 50", 1, "cannot fit the output in 50 bytes"},
        {"--compress smallest", 2, "--compress"},
        {"--compress ''", 2, "--compress"},
        {"--compress Best", 2, "--compress"},
    };
    std::ofstream(dir_ / "old.png") << "old";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        for (const char* outputs : {"-o out.png", "-o old.png --force --preview-honoured h.png"}) {
            const RunResult run = Run(std::string("wide1.png wide2.png ") + outputs + " " + c.args);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_FALSE(fs::exists(dir_ / "out.png"));
        EXPECT_FALSE(fs::exists(dir_ / "h.png"));
        EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "old.png"), "old");
    }
    const struct {
        const char* args;
        const char* message;
    } others[] = {
        {"wide1.png square.png -o out.png", "differ in size: 60x40 and 40x40 (--fit"},
        {"wide1.png wide2.png --preview-honoured h.png --max-bytes 8M", "--max-bytes requires --output"},
    };
    for (const auto& c : others) {
        const RunResult run = Run(c.args);
        EXPECT_NE(run.exitCode, 0) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.png"));
        EXPECT_FALSE(fs::exists(dir_ / "h.png"));
    }
}

// BRIGHT's pixels as the tool scaled them: with --fade2 255 the bright map
// keeps every byte, and the preview for a viewer that ignores the gamma
// changes none, so output pixel (2x + 1, 2y) is BRIGHT's pixel (x, y).
testsupport::RawImage BrightOf(const testsupport::RawImage& preview) {
    testsupport::RawImage bright;
    bright.width = preview.width / 2;
    bright.height = preview.height / 2;
    bright.ok = preview.ok;
    for (int y = 0; y < bright.height; ++y) {
        for (int x = 0; x < bright.width; ++x) {
            const std::uint8_t* p = preview.Pixel(2 * x + 1, 2 * y);
            bright.rgba.insert(bright.rgba.end(), p, p + 4);
        }
    }
    return bright;
}

double LinearLight(int level) {
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// ImageMagick resamples independently of our code: in linear light
// ("-colorspace RGB" is linear in ImageMagick 6.7.7 and later), colour
// weighted by alpha, with the named filter; its HDRI build keeps the
// filters' negative lobes between the two passes as we do. Colour is
// compared in linear light, where a level near black is not worth twenty
// near white. At the picture's edge the two differ by design: ImageMagick
// renormalises the filter over the pixels that exist, we repeat the edge
// pixel.
TEST_F(CliSizingTest, ScaledPixelsAgreeWithAnIndependentResampler) {
    const struct {
        const char* options;  // to the tool, with wide2.png as DARK
        const char* bright;   // the picture scaled
        const char* magick;   // the same in ImageMagick's terms
    } cases[] = {
        {"--width 40", "wide1.png", "-filter Mitchell -resize 20x13!"},
        {"--max-side 60", "wide1.png", "-filter Mitchell -resize 30x20!"},
        {"--width 200 --enlarge", "wide1.png", "-filter Catrom -resize 100x67!"},
        // 40 x 40 to cover 60 x 40: enlarged to 60 x 60, the middle 40 rows kept.
        {"--fit crop", "square.png", "-filter Catrom -resize 60x60! -crop 60x40+0+10"},
        // 40 x 40 inside 60 x 40: as it is, 10 transparent columns either side.
        {"--fit pad", "square.png", "-background none -gravity center -extent 60x40"},
    };
    // Of full scale in linear light, inside and at the edge; levels of alpha.
    const double kInside = 0.02, kEdge = 0.05;
    const int kAlpha = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const RunResult run = Run(std::string("wide2.png ") + c.bright + " " + c.options +
                                  " --fade2 255 --preview-ignored i.png --force -q");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string magick = "convert-im6.q16hdri " + ShellQuote(dir_ / c.bright) + " -colorspace RGB " +
                                   c.magick + " -colorspace sRGB PNG32:" + ShellQuote(dir_ / "magick.png");
        ASSERT_EQ(std::system(magick.c_str()), 0) << magick;
        const testsupport::RawImage got = BrightOf(testsupport::ReadPngRaw(dir_ / "i.png"));
        const testsupport::RawImage want = testsupport::ReadPngRaw(dir_ / "magick.png");
        ASSERT_TRUE(got.ok && want.ok);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        double worstInside = 0, worstEdge = 0;
        int worstAlpha = 0;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                const std::uint8_t* g = got.Pixel(x, y);
                const std::uint8_t* w = want.Pixel(x, y);
                worstAlpha = std::max(worstAlpha, std::abs(g[3] - w[3]));
                // Colour under a transparent pixel is nobody's business.
                if (g[3] == 0 && w[3] == 0) continue;
                const bool edge = x < 2 || y < 2 || x >= got.width - 2 || y >= got.height - 2;
                for (int i = 0; i < 3; ++i) {
                    double& worst = edge ? worstEdge : worstInside;
                    worst = std::max(worst, std::fabs(LinearLight(g[i]) - LinearLight(w[i])));
                }
            }
        }
        EXPECT_LE(worstInside, kInside);
        EXPECT_LE(worstEdge, kEdge);
        EXPECT_LE(worstAlpha, kAlpha);
    }
}

// A real pair, fitted to budgets: the file never exceeds one and is within
// 2 % of it (or the whole size), and the tool says what it chose. The file
// is the one a plain run at the chosen size writes with the same
// compression, byte for byte (Best by default with a budget), and has the
// pixels of a plain run with the default compression.
TEST_F(CliSizingTest, ByteBudgetsAreMetClosely) {
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    const auto wholeSize = [&](const std::string& compress) {
        EXPECT_EQ(Run("night.png day.png -o whole.png --force -q --compress " + compress).exitCode, 0);
        return fs::file_size(dir_ / "whole.png");
    };
    const std::uintmax_t wholeBest = wholeSize("best"), wholeFast = wholeSize("fast");
    const struct {
        const char* budget;
        std::uintmax_t limit;
        const char* compress;  // as the file is written: Best unless asked
    } cases[] = {
        {"3000", 3000, "best"},
        {"6000", 6000, "best"},
        {"8K", 8192, "best"},
        {"1M", 1 << 20, "best"},  // the whole size fits
        {"16K --compress fast", 16384, "fast"},
        {"20kB --compress=fast", 20000, "fast"},
        {"20kB --compress best", 20000, "best"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        const RunResult run =
            Run(std::string("night.png day.png -o out.png --preview-ignored i.png --force --max-bytes ") + c.budget);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::uintmax_t whole = std::string(c.compress) == "best" ? wholeBest : wholeFast;
        const std::uintmax_t size = fs::file_size(dir_ / "out.png");
        EXPECT_LE(size, c.limit);
        EXPECT_TRUE(size >= c.limit * 98 / 100 || size == whole) << size;
        EXPECT_NE(run.out.find(std::to_string(size) + " bytes"), std::string::npos) << run.out;
        const testsupport::RawImage out = testsupport::ReadPngRaw(dir_ / "out.png");
        ASSERT_TRUE(out.ok);
        // The pictures' aspect ratio, 3:2, within a pixel's rounding.
        EXPECT_NEAR(out.width * 2.0 / 3.0, out.height, 2.0);
        EXPECT_NE(run.out.find(std::to_string(out.width) + "x" + std::to_string(out.height)), std::string::npos);
        // The preview is of the size chosen for the file.
        const testsupport::RawImage preview = testsupport::ReadPngRaw(dir_ / "i.png");
        ASSERT_TRUE(preview.ok);
        EXPECT_EQ(preview.width, out.width);
        EXPECT_EQ(preview.height, out.height);
        const std::string sizeOptions =
            " --width " + std::to_string(out.width) + " --height " + std::to_string(out.height);
        ASSERT_EQ(Run("night.png day.png -o plain.png --force -q --compress " + std::string(c.compress) + sizeOptions)
                      .exitCode,
                  0);
        EXPECT_TRUE(ReadFileBytes(dir_ / "out.png") == ReadFileBytes(dir_ / "plain.png"));
        ASSERT_EQ(Run("night.png day.png -o fast.png --force -q" + sizeOptions).exitCode, 0);
        const testsupport::RawImage fast = testsupport::ReadPngRaw(dir_ / "fast.png");
        ASSERT_TRUE(fast.ok);
        EXPECT_TRUE(out.rgba == fast.rgba);
        EXPECT_EQ(GamaValue(dir_ / "out.png"), GamaValue(dir_ / "fast.png"));
    }
}

// No budget is ever exceeded, whichever size the search ends near: a sweep
// of budgets a fifth apart, each file at most its budget. (The search aims
// just under a budget and often measures a size just over it, which must
// never be the one written: a few budgets alone can miss that.)
TEST_F(CliSizingTest, NoBudgetInASweepIsExceeded) {
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "night.png", dir_.path() / "night.png");
    fs::copy_file(fs::path(DUOGLINT_SAMPLES) / "day.png", dir_.path() / "day.png");
    for (std::uintmax_t budget = 3000; budget < 40000; budget = budget * 6 / 5) {
        SCOPED_TRACE(budget);
        const RunResult run =
            Run("night.png day.png -o out.png --force -q --compress fast --max-bytes " + std::to_string(budget));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_LE(fs::file_size(dir_ / "out.png"), budget);
    }
}

}  // namespace
