// File to file: pictures on disk through CreateGammaPng, read back with
// libpng.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bad_pictures.h"
#include "tests/support/file_checks.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_files.h"
#include "tests/support/recorded_outputs.h"
#include "synthesis/composition.h"
#include "synthesis/dither.h"
#include "synthesis/gamma_png.h"

namespace fs = std::filesystem;
using synthesis::SynthesisParams;
using namespace filecheck;

namespace {

// The test folder's names are UTF-8 on every platform.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Each test gets its own imaging::ImageSession, held for the test's lifetime, and a TempDir whose
// path the files are written into.
class GammaPngTest : public testing::Test {
protected:
    imaging::ImageSession session_;
    TempDir dir_;
};

TEST_F(GammaPngTest, OnePixelPairGivesTwoByTwoWithDefaultGamma) {
    // Both sources are stored as RGBA; picture 2's alpha is 40.
    const std::vector<std::uint8_t> dark = {0, 128, 255, 255}, bright = {255, 128, 0, 40};
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "d.png", 1, 1, dark));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "b.png", 1, 1, bright));
    // The arguments are the output path, picture 1 (dark) and picture 2 (bright), then the
    // parameters.
    const auto result = synthesis::CreateGammaPng(PathOf(dir_ / "out.png"), PathOf(dir_ / "d.png"),
                                                  PathOf(dir_ / "b.png"), synthesis::defaultParams);
    ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
    ExpectComposedPng(dir_ / "out.png", 1, 1, dark, bright, synthesis::defaultParams);
    // The gAMA value is gamma * 100000 truncated: 0.023 records 2300.
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
    // The chunks must come in exactly this order, with no others.
    EXPECT_EQ(ChunkTypes(dir_ / "out.png"), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    // Worked values: dark 0 -> 236, 255 -> 254; bright 128 -> 105.
    const auto out = testsupport::ReadPngRaw(dir_ / "out.png");
    // The file reads back as RGBA: picture 1's red 0 and blue 255 land in the top left pixel, and
    // picture 2's green 128 in the bottom right.
    EXPECT_EQ(out.Pixel(0, 0)[0], 236);
    EXPECT_EQ(out.Pixel(0, 0)[2], 254);
    EXPECT_EQ(out.Pixel(1, 1)[1], 105);
}

TEST_F(GammaPngTest, EveryPixelFollowsTheRuleAndGammaIsRecorded) {
    // Each recorded value is gamma * 100000 truncated: 0.29 gives 28999 because 0.29 is held just
    // below itself, and -0.5 gives -50000, which as an unsigned 32-bit value is 4294917296.
    const struct {
        SynthesisParams params;
        std::uint32_t gama;
    } cases[] = {
        {{0.023, 220, 210, 10}, 2300},
        {{1.5, 220, 210, 10}, 150000},
        {{0.29, 100, 300, 40}, 28999},
        {{-0.5, 0, -1, 0}, 4294917296u},
    };
    const int width = 13, height = 9;
    const auto dark = RandomRgba(width, height, 1), bright = RandomRgba(width, height, 2);
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "d.png", width, height, dark));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "b.png", width, height, bright));
    // The same output path is written again for each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.gamma);
        const auto result = synthesis::CreateGammaPng(PathOf(dir_ / "out.png"), PathOf(dir_ / "d.png"),
                                                      PathOf(dir_ / "b.png"), c.params);
        ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
        ExpectComposedPng(dir_ / "out.png", width, height, dark, bright, c.params);
        EXPECT_EQ(GamaValue(dir_ / "out.png"), c.gama);
    }
}

TEST(ViewerTable, AgreesWithLevelsMeasuredInChromium) {
    // Grey ramps with a lone gAMA chunk, shown by headless Chromium 156 on an
    // sRGB display; a pure 2.2 power misses several of these by up to 9.
    const struct {
        std::uint32_t gama;
        int stored, shown;
    } cases[] = {
        {2300, 0, 0},       {2300, 200, 0},     {2300, 210, 1},    {2300, 220, 5},        {2300, 230, 27},
        {2300, 236, 52},    {2300, 240, 76},    {2300, 250, 174},  {2300, 255, 255},      {100000, 8, 50},
        {100000, 100, 168}, {100000, 180, 219}, {45455, 100, 100}, {43200, 32, 32},       {47700, 32, 32},
        {47750, 32, 30},    {0, 128, 128},      {1, 254, 0},       {4294917296u, 1, 255},
    };
    for (const auto& c : cases) {
        // shown maps each stored byte to the level a viewer of the given kind shows for a file
        // with this gAMA value.
        const auto honoured = synthesis::BuildViewerTable(c.gama, synthesis::Viewer::Honouring);
        EXPECT_EQ(honoured.shown[c.stored], c.shown) << "gAMA " << c.gama << ", stored " << c.stored;
        const auto ignored = synthesis::BuildViewerTable(c.gama, synthesis::Viewer::Ignoring);
        // A viewer ignoring the chunk shows every stored byte as it is, whatever the value.
        EXPECT_EQ(ignored.shown[c.stored], c.stored) << "gAMA " << c.gama;
    }
}

TEST_F(GammaPngTest, PreviewsFollowTheViewerModel) {
    // Gammas on both sides of the window that counts as sRGB, beside the
    // default, a plain one, and the values with no or a wrapped chunk.
    const SynthesisParams cases[] = {
        {0.023, 220, 210, 10}, {1.0, 220, 210, 10},  {2.5, 255, 255, 0},  {0.431, 200, 230, 5}, {0.433, 200, 230, 5},
        {0.477, 200, 230, 5},  {0.478, 200, 230, 5}, {0.0, 220, 210, 10}, {-0.5, 0, -1, 0},
    };
    const int width = 11, height = 7;
    const auto dark = RandomRgba(width, height, 11), bright = RandomRgba(width, height, 12);
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "d.png", width, height, dark));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "b.png", width, height, bright));
    for (const auto& params : cases) {
        SCOPED_TRACE(params.gamma);
        ASSERT_EQ(
            synthesis::CreateGammaPng(PathOf(dir_ / "out.png"), PathOf(dir_ / "d.png"), PathOf(dir_ / "b.png"), params)
                .outcome,
            synthesis::GammaPngOutcome::Created);
        // The gamma is read back from the written file, so each preview is checked against the
        // chunk as recorded, not against the gamma asked.
        const std::uint32_t gama = GamaValue(dir_ / "out.png");
        for (const auto viewer : {synthesis::Viewer::Honouring, synthesis::Viewer::Ignoring}) {
            // DecodeBoth yields two pictures, which are checked as usable before they are
            // dereferenced.
            const auto [source1, source2] = synthesis::DecodeBoth(PathOf(dir_ / "d.png"), PathOf(dir_ / "b.png"));
            ASSERT_TRUE(synthesis::IsUsablePicture(source1) && synthesis::IsUsablePicture(source2));
            synthesis::PngTarget target;
            target.path = PathOf(dir_ / "preview.png");
            const auto result = synthesis::CreateViewerPreviewFrom(target, *source1, *source2, params, viewer);
            ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
            // The preview is twice as wide as the sources, like the composed file.
            EXPECT_EQ(result.width, 2 * width);
            ExpectPreviewPng(dir_ / "preview.png", width, height, dark, bright, params, gama, viewer);
        }
    }
}

// The dialog's Create writes through CreateGammaPng at the current
// parameters: the bytes it wrote before --dither and the rest existed.
TEST_F(GammaPngTest, DialogPathWritesWhatItAlwaysHas) {
    // Two sample pictures from the DUOGLINT_SAMPLES folder at the defaults; the file's digest must
    // equal the recorded one.
    const auto result = synthesis::CreateGammaPng(PathOf(dir_ / "out.png"), fs::path(DUOGLINT_SAMPLES) / "night.png",
                                                  fs::path(DUOGLINT_SAMPLES) / "day.png", synthesis::defaultParams);
    ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
    EXPECT_EQ(recorded::DigestOf(testsupport::ReadFileBytes(dir_ / "out.png")), recorded::PlainSamplesFile(false));
}

// The writer composes strips on as many threads as it has; the diffusion
// runs once over the whole picture before them, so every thread count
// writes the same file, whose dots are that one pass's bytes.
TEST_F(GammaPngTest, DitheredFileIsTheSameForAnyThreadCount) {
    // The output is 1400 by 840 pixels.
    const int width = 700, height = 420;  // an output of several strips
    std::vector<std::uint8_t> dark = RandomRgba(width, height, 21), bright = RandomRgba(width, height, 22);
    for (std::size_t i = 0; i < dark.size(); ++i) {
        // Picture 1 becomes opaque, with colours that rise from 0 to 89 across each row plus 0 to
        // 4 from the random bytes: smooth dark tones where the diffusion has work to do.
        dark[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i / 4 % width) * 90 / width + dark[i] % 5);
    }
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "d.png", width, height, dark));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "b.png", width, height, bright));
    // The sources are decoded once and reused for every thread count.
    const auto [source1, source2] = synthesis::DecodeBoth(PathOf(dir_ / "d.png"), PathOf(dir_ / "b.png"));
    ASSERT_TRUE(synthesis::IsUsablePicture(source1) && synthesis::IsUsablePicture(source2));
    std::vector<std::vector<std::uint8_t>> files;
    for (const int threads : {1, 2, 5}) {
        synthesis::GammaPngOptions options;
        options.dither = true;
        options.threads = threads;
        synthesis::PngTarget target;
        target.path = PathOf(dir_ / "out.png");
        ASSERT_EQ(synthesis::CreateGammaPngFrom(target, *source1, *source2, synthesis::defaultParams, options).outcome,
                  synthesis::GammaPngOutcome::Created);
        files.push_back(testsupport::ReadFileBytes(dir_ / "out.png"));
    }
    // The files must be byte for byte equal, not just alike in their pixels.
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);

    // The decoded picture is BGRA, as DitherDark takes it.
    std::vector<std::uint8_t> bgra(dark.size()), stored(dark.size());
    // Red and blue are swapped to turn the RGBA test data into BGRA.
    for (std::size_t i = 0; i < dark.size(); i += 4) {
        bgra[i] = dark[i + 2], bgra[i + 1] = dark[i + 1], bgra[i + 2] = dark[i], bgra[i + 3] = dark[i + 3];
    }
    // A single diffusion pass over the whole picture, as the writer makes before composing.
    synthesis::DitherDark({width, height, width * 4, bgra.data()}, synthesis::defaultParams,
                          {width, height, width * 4, stored.data()});
    const auto out = testsupport::ReadPngRaw(dir_ / "out.png");
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The top left pixel of each cell holds picture 1's dot; the file is RGBA and the
            // dithered bytes are BGRA, so indices 0 and 2 swap in the comparison.
            const std::uint8_t* dot = out.Pixel(2 * x, 2 * y);
            const std::uint8_t* expected = stored.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            if (dot[0] != expected[2] || dot[1] != expected[1] || dot[2] != expected[0]) ++wrong;
            // The bottom right pixel of each cell is picture 2's; only its green channel is
            // checked against the bright map.
            const std::uint8_t* other = out.Pixel(2 * x + 1, 2 * y + 1);
            const std::uint8_t* source = bright.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            if (other[1] != synthesis::MapBrightChannel(source[1], synthesis::defaultParams)) ++wrong;
        }
    }
    // Mismatches are counted rather than reported one by one, so a wrong pass gives one failure.
    EXPECT_EQ(wrong, 0);
}

// 'a' and 'tall' differ in height by one row; 'text' is not a picture; 'existing' must survive
// every failed call.
TEST_F(GammaPngTest, FailuresWriteNothingAndKeepAnExistingFile) {
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "a.png", 100, 100, RandomRgba(100, 100, 3)));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "tall.png", 100, 101, RandomRgba(100, 101, 4)));
    { std::ofstream(dir_ / "text.png") << "not a picture"; }
    { std::ofstream(dir_ / "existing.png") << "keep me"; }
    const struct {
        const char* name;
        std::string output, source1, source2;
        synthesis::GammaPngOutcome outcome;
    } cases[] = {
        {"size mismatch", dir_ / "existing.png", dir_ / "a.png", dir_ / "tall.png",
         synthesis::GammaPngOutcome::SizeMismatch},
        {"not a picture", dir_ / "existing.png", dir_ / "text.png", dir_ / "a.png",
         synthesis::GammaPngOutcome::CannotOpen},
        {"missing source", dir_ / "existing.png", dir_ / "a.png", dir_ / "none.png",
         synthesis::GammaPngOutcome::CannotOpen},
        {"missing folder", dir_ / "no/such/folder/out.png", dir_ / "a.png", dir_ / "a.png",
         synthesis::GammaPngOutcome::WriteFailed},
    };
    for (const auto& c : cases) {
        // Every case runs at the default parameters.
        const auto result = synthesis::CreateGammaPng(PathOf(c.output), PathOf(c.source1), PathOf(c.source2), {});
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
    }
    // The first three cases aimed at existing.png, so it must still hold its text.
    std::ifstream kept(dir_ / "existing.png");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    // The failed write must not create the missing folder.
    EXPECT_FALSE(fs::exists(dir_ / "no"));
    // Nothing left in the folder may have tmp in its name.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(GammaPngTest, SourceChecksInOrder) {
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "a.png", 100, 100, RandomRgba(100, 100, 5)));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "tall.png", 100, 101, RandomRgba(100, 101, 6)));
    { std::ofstream(dir_ / "text.txt") << "hello"; }
    // Among them cut.png, a.png cut off in the middle of its pixel data.
    ASSERT_FALSE(testsupport::WriteBadPictures(dir_.path(), dir_ / "a.png").empty());
    const struct {
        std::string source1, source2;
        synthesis::SourceCheck check;
        int which;
    } cases[] = {
        {dir_ / "none.png", dir_ / "a.png", synthesis::SourceCheck::Missing, 1},
        {dir_ / "a.png", dir_ / "none.png", synthesis::SourceCheck::Missing, 2},
        {dir_ / "text.txt", dir_ / "none.png", synthesis::SourceCheck::Missing, 2},
        {dir_ / "text.txt", dir_ / "a.png", synthesis::SourceCheck::CannotOpen, 1},
        // Both are decoded at once; the first still gets the blame.
        {dir_ / "text.txt", dir_ / "cut.png", synthesis::SourceCheck::CannotOpen, 1},
        {dir_ / "a.png", dir_ / "cut.png", synthesis::SourceCheck::CannotOpen, 2},
        {dir_ / "a.png", dir_ / "tall.png", synthesis::SourceCheck::SizeMismatch, 0},
        {dir_ / "a.png", dir_ / "a.png", synthesis::SourceCheck::Ok, 0},
    };
    for (const auto& c : cases) {
        const auto result = synthesis::CheckSources(PathOf(c.source1), PathOf(c.source2));
        EXPECT_EQ(result.check, c.check) << c.source1 << " " << c.source2;
        EXPECT_EQ(result.which, c.which) << c.source1 << " " << c.source2;
        // The decoded pictures come back for composing exactly when they passed.
        const bool ok = c.check == synthesis::SourceCheck::Ok;
        // Both pictures come back only when the check is Ok; otherwise at least one is null.
        EXPECT_EQ(result.source1 != nullptr && result.source2 != nullptr, ok) << c.source1 << " " << c.source2;
        if (ok) {
            EXPECT_EQ(result.source1->Width(), 100);
            EXPECT_EQ(result.source2->Height(), 100);
        }
    }
}

}  // namespace
