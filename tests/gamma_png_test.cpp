// File to file: pictures on disk through CreateGammaPng and through the
// duoglint command, read back with libpng.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/strings.h"
#include "crafted_headers.h"
#include "png_test_util.h"
#include "synthesis/composition.h"
#include "synthesis/gamma_png.h"

namespace fs = std::filesystem;
using synthesis::SynthesisParams;

namespace {

// A fresh folder under the system temporary directory for each fixture, named
// duoglint-test-<process id>-<counter>. The counter separates fixtures made one after another
// within a run, and the process id separates concurrent runs. The destructor deletes the folder
// and everything in it.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("duoglint-test-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
        // Anything already under that name, such as a folder left by an earlier process that had
        // the same id, is removed first, so each test starts with an empty folder.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Joins a file name onto the folder and returns a narrow string, so tests can write dir_ /
    // "out.png" wherever a path is needed.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    // Shared by every TempDir in the process; the post-increment gives the first folder -0, the
    // next -1, and so on.
    static inline int counter_ = 0;
};

// Deterministic noise: the same seed always gives the same bytes. Every byte, alpha included, is
// the low eight bits of one Mersenne Twister draw, so alpha takes values across its whole range.
// The size is multiplied as size_t so that large sides do not overflow int.
std::vector<std::uint8_t> RandomRgba(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (auto& b : rgba) b = static_cast<std::uint8_t>(random());
    return rgba;
}

// The synthesis calls take wide-character paths; FromUtf8 turns the UTF-8 strings the tests build
// into them.
std::wstring W(const std::string& s) { return plinth::misc::FromUtf8(s); }

// The rule, stated independently: source 1 at even/even positions through
// the dark map, source 2 elsewhere through the bright map, alpha copied; each
// stored colour byte then as `shown` says a viewer shows it.
template <typename Shown>
void ExpectPixels(const std::string& outPath, int width, int height, const std::vector<std::uint8_t>& dark,
                  const std::vector<std::uint8_t>& bright, const SynthesisParams& params, Shown shown) {
    const testutil::RawImage out = testutil::ReadPngRaw(outPath);
    ASSERT_TRUE(out.ok);
    // Each source pixel becomes a 2 x 2 block, so the output is twice the size of each source in
    // both directions.
    ASSERT_EQ(out.width, 2 * width);
    ASSERT_EQ(out.height, 2 * height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Only the top-left of each block, where x and y are both even, is dark. For a 1 x 1
            // pair, output (0,0) is dark and (1,0), (0,1) and (1,1) are bright. Source pixel (x/2,
            // y/2) starts 4 * ((y/2) * width + x/2) bytes into its buffer.
            const bool fromDark = x % 2 == 0 && y % 2 == 0;
            const std::uint8_t* in = (fromDark ? dark : bright).data() + 4 * ((y / 2) * width + x / 2);
            const std::uint8_t* got = out.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                // The expected stored byte comes from the library's own channel maps, so this
                // checks which map is used where, not the formulas inside the maps; `shown` then
                // turns the byte into what a viewer displays.
                const int stored = fromDark ? synthesis::MapDarkChannel(in[c], params)
                                            : synthesis::MapBrightChannel(in[c], params);
                ASSERT_EQ(got[c], shown(stored)) << "pixel " << x << "," << y << " stored " << stored;
            }
            ASSERT_EQ(got[3], in[3]) << "alpha at " << x << "," << y;
        }
    }
}

void ExpectComposedPng(const std::string& outPath, int width, int height, const std::vector<std::uint8_t>& dark,
                       const std::vector<std::uint8_t>& bright, const SynthesisParams& params) {
    // The composed file itself: every stored byte must be exactly what the map produced.
    ExpectPixels(outPath, width, height, dark, bright, params, [](int stored) { return stored; });
}

// Lists chunk types in file order, counting each run of consecutive IDAT chunks once, since the
// pixel data may be split over several; any other type appears as often as it occurs. IHDR, gAMA,
// IDAT, IDAT, IEND gives IHDR, gAMA, IDAT, IEND.
std::vector<std::string> ChunkTypes(const std::string& path) {
    std::vector<std::string> types;
    for (const auto& chunk : testutil::ReadChunks(path)) {
        if (types.empty() || types.back() != chunk.type || chunk.type != "IDAT") types.push_back(chunk.type);
    }
    return types;
}

// Returns the first gAMA chunk's four data bytes read big-endian, or 0xFFFFFFFF when the file has
// none. The value is the gamma times 100000, so 2300 stands for 0.023.
std::uint32_t GamaValue(const std::string& path) {
    for (const auto& chunk : testutil::ReadChunks(path)) {
        if (chunk.type == "gAMA") return testutil::BigEndian32(chunk.data);
    }
    return 0xFFFFFFFF;
}

// What each viewer shows for a stored byte, stated directly: an honouring
// viewer decodes to linear light with the file's gamma and the display
// encodes that with the sRGB curve; a zero chunk, or a gamma within 5 % of
// 1 / 2.2, leaves the byte as it is.
int Shown(int stored, std::uint32_t gama, synthesis::Viewer viewer) {
    // A viewer that ignores the chunk, or a chunk of 0, shows the stored byte as it is.
    if (viewer == synthesis::Viewer::Ignoring || gama == 0) return stored;
    // The chunk is unsigned, so a chunk written from a negative gamma, such as 4294917296 from
    // -0.5, reads here as a large positive gamma of about 42949.
    const double gamma = gama / 100000.0;
    // The window around 1 / 2.2: gammas near 0.433 and 0.477 give about 0.9526 and 1.0494, which
    // are inside, so bytes stay as stored. Gammas near 0.431 and 0.478 give 0.9482 and 1.0516,
    // which are outside, so bytes are converted. The preview cases sit on these edges.
    if (gamma * 2.2 > 0.95 && gamma * 2.2 < 1.05) return stored;
    // Worked for gAMA 2300 and stored 236: 236 / 255 = 0.9255 raised to 1 / 0.023 gives linear
    // 0.0345. The sRGB curve below encodes that as 0.2045, and 255 * 0.2045 rounds to 52. Gamma is
    // positive here, so linear and encoded stay within 0 to 1 and the result within 0 to 255.
    const double linear = std::pow(stored / 255.0, 1 / gamma);
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    // Adding 0.5 before floor rounds to the nearest whole level, with halves going up.
    return static_cast<int>(std::floor(255 * encoded + 0.5));
}

// A preview: the composed picture as `viewer` shows it, alpha untouched,
// and no gamma chunk to make any viewer change it again.
void ExpectPreviewPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& dark,
                      const std::vector<std::uint8_t>& bright, const SynthesisParams& params, std::uint32_t gama,
                      synthesis::Viewer viewer) {
    // A preview carries no gAMA, so any viewer shows its bytes as stored.
    EXPECT_EQ(ChunkTypes(path), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ExpectPixels(path, width, height, dark, bright, params,
                 [&](int stored) { return Shown(stored, gama, viewer); });
}

// Members are built in declaration order, so the image session exists before the folder is made
// and is destroyed after it.
class GammaPngTest : public testing::Test {
protected:
    imaging::ImageSession session_;
    TempDir dir_;
};

// With the default parameters, one pixel from each source gives a 2 x 2 output carrying gAMA 2300,
// the same chunk that an explicit gamma of 0.023 gives below. The alpha values 255 and 40 must
// pass through unchanged.
TEST_F(GammaPngTest, OnePixelPairGivesTwoByTwoWithDefaultGamma) {
    const std::vector<std::uint8_t> dark = {0, 128, 255, 255}, bright = {255, 128, 0, 40};
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "d.png", 1, 1, dark));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "b.png", 1, 1, bright));
    const auto result = synthesis::CreateGammaPng(W(dir_ / "out.png"), W(dir_ / "d.png"), W(dir_ / "b.png"),
                                                  synthesis::defaultParams);
    ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
    ExpectComposedPng(dir_ / "out.png", 1, 1, dark, bright, synthesis::defaultParams);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
    // gAMA must sit between IHDR and the pixel data, and no other chunk may be written.
    EXPECT_EQ(ChunkTypes(dir_ / "out.png"), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    // Worked values: dark 0 -> 236, 255 -> 254; bright 128 -> 105.
    const auto out = testutil::ReadPngRaw(dir_ / "out.png");
    // (0,0) takes the dark pixel and (1,1) one of the three bright copies.
    EXPECT_EQ(out.Pixel(0, 0)[0], 236);
    EXPECT_EQ(out.Pixel(0, 0)[2], 254);
    EXPECT_EQ(out.Pixel(1, 1)[1], 105);
}

TEST_F(GammaPngTest, EveryPixelFollowsTheRuleAndGammaIsRecorded) {
    // The expected chunks show the gamma times 100000 with any fraction dropped, then wrapped to
    // 32 bits. For 0.29, the product 0.29 * 100000 falls just short of 29000 in double arithmetic,
    // giving 28999. For -0.5, the result is 2^32 - 50000 = 4294917296.
    const struct {
        SynthesisParams params;
        std::uint32_t gama;
    } cases[] = {
        {{0.023, 220, 210, 10}, 2300},
        {{1.5, 220, 210, 10}, 150000},
        {{0.29, 100, 300, 40}, 28999},
        {{-0.5, 0, -1, 0}, 4294917296u},
    };
    // Odd sides of 13 and 9 give a 26 x 18 output. Every case writes the same out.png, so
    // CreateGammaPng must replace the file the previous case left.
    const int width = 13, height = 9;
    const auto dark = RandomRgba(width, height, 1), bright = RandomRgba(width, height, 2);
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "d.png", width, height, dark));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "b.png", width, height, bright));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.gamma);
        const auto result =
            synthesis::CreateGammaPng(W(dir_ / "out.png"), W(dir_ / "d.png"), W(dir_ / "b.png"), c.params);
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
        {2300, 0, 0},      {2300, 200, 0},    {2300, 210, 1},    {2300, 220, 5},     {2300, 230, 27},
        {2300, 236, 52},   {2300, 240, 76},   {2300, 250, 174},  {2300, 255, 255},   {100000, 8, 50},
        {100000, 100, 168}, {100000, 180, 219}, {45455, 100, 100}, {43200, 32, 32},   {47700, 32, 32},
        {47750, 32, 30},   {0, 128, 128},     {1, 254, 0},       {4294917296u, 1, 255},
    };
    // Each table maps a stored byte to a shown one through its shown array. The honouring table
    // must give the measured levels: 43200 and 47700 lie inside the sRGB window and leave 32 as
    // stored, while 47750, just outside it, moves 32 to 30. gAMA 1 drives 254 to 0, and the
    // wrapped chunk lifts 1 to 255. The ignoring table must be the identity for every chunk.
    for (const auto& c : cases) {
        const auto honoured = synthesis::BuildViewerTable(c.gama, synthesis::Viewer::Honouring);
        EXPECT_EQ(honoured.shown[c.stored], c.shown) << "gAMA " << c.gama << ", stored " << c.stored;
        const auto ignored = synthesis::BuildViewerTable(c.gama, synthesis::Viewer::Ignoring);
        EXPECT_EQ(ignored.shown[c.stored], c.stored) << "gAMA " << c.gama;
    }
}

// For each parameter set the composed file is written first only to read its gAMA, which the
// viewer model then takes as input for both previews. The last two cases cover a zero gamma and a
// negative one.
TEST_F(GammaPngTest, PreviewsFollowTheViewerModel) {
    // Gammas on both sides of the window that counts as sRGB, beside the
    // default, a plain one, and the values with no or a wrapped chunk.
    const SynthesisParams cases[] = {
        {0.023, 220, 210, 10}, {1.0, 220, 210, 10}, {2.5, 255, 255, 0}, {0.431, 200, 230, 5}, {0.433, 200, 230, 5},
        {0.477, 200, 230, 5},  {0.478, 200, 230, 5}, {0.0, 220, 210, 10}, {-0.5, 0, -1, 0},
    };
    const int width = 11, height = 7;
    const auto dark = RandomRgba(width, height, 11), bright = RandomRgba(width, height, 12);
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "d.png", width, height, dark));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "b.png", width, height, bright));
    for (const auto& params : cases) {
        SCOPED_TRACE(params.gamma);
        ASSERT_EQ(synthesis::CreateGammaPng(W(dir_ / "out.png"), W(dir_ / "d.png"), W(dir_ / "b.png"), params).outcome,
                  synthesis::GammaPngOutcome::Created);
        const std::uint32_t gama = GamaValue(dir_ / "out.png");
        for (const auto viewer : {synthesis::Viewer::Honouring, synthesis::Viewer::Ignoring}) {
            // Previews are made from the two sources and the parameters directly, not from
            // out.png, and each replaces the previous preview.png.
            const auto result = synthesis::CreateViewerPreview(W(dir_ / "preview.png"), W(dir_ / "d.png"),
                                                               W(dir_ / "b.png"), params, viewer);
            ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
            // The reported width is the preview's, which is twice that of the sources.
            EXPECT_EQ(result.width, 2 * width);
            ExpectPreviewPng(dir_ / "preview.png", width, height, dark, bright, params, gama, viewer);
        }
    }
}

// Each case fails on its files or its folder. Afterwards existing.png must still read "keep me",
// the missing folder must not have been created, and no file with "tmp" in its name may be left in
// the test folder.
TEST_F(GammaPngTest, FailuresWriteNothingAndKeepAnExistingFile) {
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "a.png", 100, 100, RandomRgba(100, 100, 3)));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "tall.png", 100, 101, RandomRgba(100, 101, 4)));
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
        // The parameters are left value-initialised; every case here is decided by its files.
        const auto result = synthesis::CreateGammaPng(W(c.output), W(c.source1), W(c.source2), {});
        // A missing source gives CannotOpen from CreateGammaPng, while CheckSources below tells it
        // apart as Missing.
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
    }
    std::ifstream kept(dir_ / "existing.png");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_FALSE(fs::exists(dir_ / "no"));
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    }
}

// CheckSources reports the first problem it meets, with `which` naming the source at fault, or 0
// when the problem belongs to the pair. Both files are checked for existence before any decoding,
// so text.txt with none.png blames the missing second file. Decoding comes next, then the size
// comparison.
TEST_F(GammaPngTest, SourceChecksInOrder) {
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "a.png", 100, 100, RandomRgba(100, 100, 5)));
    // One row taller than a.png, which is enough for SizeMismatch.
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "tall.png", 100, 101, RandomRgba(100, 101, 6)));
    { std::ofstream(dir_ / "text.txt") << "hello"; }
    {
        // A PNG cut off in the middle of its pixel data.
        std::ifstream in(dir_ / "a.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir_ / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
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
        const auto result = synthesis::CheckSources(W(c.source1), W(c.source2));
        EXPECT_EQ(result.check, c.check) << c.source1 << " " << c.source2;
        EXPECT_EQ(result.which, c.which) << c.source1 << " " << c.source2;
        // The decoded pictures come back for composing exactly when they passed.
        const bool ok = c.check == synthesis::SourceCheck::Ok;
        // On Ok both decoded pictures are returned; on any failure at least one pointer is null.
        EXPECT_EQ(result.source1 != nullptr && result.source2 != nullptr, ok) << c.source1 << " " << c.source2;
        if (ok) {
            // a.png is 100 x 100, and the Ok case uses it for both sources.
            EXPECT_EQ(result.source1->Width(), 100);
            EXPECT_EQ(result.source2->Height(), 100);
        }
    }
}

// --- the command-line tool ---------------------------------------------

struct RunResult {
    // Stays -1 unless the shell exited normally.
    int exitCode = -1;
    std::string out, err;
};

// Wraps a string in single quotes for the shell, writing each quote inside it as '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Returns the whole file as bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the command-line tool, at the path the DUOGLINT_CLI macro gives, through the shell. It runs
// inside a fresh folder holding 6 x 4 dark and bright pictures, a 6 x 5 tall one, and a text file
// named text.png.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "dark.png", 6, 4, RandomRgba(6, 4, 7)));
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "bright.png", 6, 4, RandomRgba(6, 4, 8)));
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "tall.png", 6, 5, RandomRgba(6, 5, 9)));
        std::ofstream(dir_ / "text.png") << "not a picture";
    }

    RunResult Run(const std::string& args) {
        // args are pasted in unquoted, so cases can pass '' as an empty argument. The cd makes
        // every relative name resolve inside the fixture folder, and the two output streams are
        // captured through files there.
        const std::string command = "cd " + ShellQuote(dir_.path().string()) + " && " + DUOGLINT_CLI + " " + args +
                                    " >" + ShellQuote(dir_ / ".out") + " 2>" + ShellQuote(dir_ / ".err");
        const int status = std::system(command.c_str());
        RunResult result;
        // Death by a signal, or any ending other than a normal exit, gives -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadAll(dir_ / ".out");
        result.err = ReadAll(dir_ / ".err");
        // The capture files are removed so they never show up when a later case checks the folder.
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return result;
    }

    TempDir dir_;
};

TEST_F(CliTest, CreatesThePngWithTheGivenParameters) {
    // Options come before, between and after the two pictures, in both the separate and the =
    // form, with negative values. The expected parameters {-0.5, 0, -1, 0} list --gamma, --fade1,
    // --fade2 and --shift in that order. The negative gamma must give the wrapped chunk 2^32 -
    // 50000.
    const RunResult run = Run("--fade2 -1 dark.png --gamma=-0.5 bright.png -o out.png --shift 0 --fade1 0");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("out.png"), std::string::npos);
    // Without -q the tool writes exactly one line, and that line names the output.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 4294917296u);
    const auto dark = testutil::ReadPngRaw(dir_ / "dark.png").rgba, bright = testutil::ReadPngRaw(dir_ / "bright.png").rgba;
    ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, {-0.5, 0, -1, 0});
    EXPECT_EQ(Run("-q dark.png bright.png -o quiet.png").out, "");
}

// Every case must exit with 1 for a problem with files or 2 for a bad command line, put its
// message on exactly one line of standard error, and leave no out.png behind.
TEST_F(CliTest, FailuresExplainThemselvesAndWriteNothing) {
    // A hard link and a symbolic link give dark.png other names, so the tool must recognise the
    // same file by identity, not by name.
    fs::create_hard_link(dir_ / "dark.png", dir_ / "hard.png");
    fs::create_symlink(dir_ / "dark.png", dir_ / "link.png");
    fs::create_directories(dir_ / "sub");
    {
        const std::string png = ReadAll(dir_ / "dark.png");
        std::ofstream(dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
        std::ofstream(dir_ / "empty.png", std::ios::binary);
        // Small files whose headers claim gigabytes or a side beyond the limit.
        const std::string padding(64, '\0');
        std::ofstream(dir_ / "huge.png", std::ios::binary) << crafted::PngHeader(60000, 60000) << padding;
        std::ofstream(dir_ / "wide.png", std::ios::binary) << crafted::PngHeader(2000000, 1) << padding;
        std::ofstream(dir_ / "huge.bmp", std::ios::binary) << crafted::BmpHeader(60000, -60000) << padding;
        // 1 GiB of pixels: refused by a 32-bit build's size limit, taken by a
        // 64-bit one until the pixel data turns out to be missing.
        std::ofstream(dir_ / "big.png", std::ios::binary) << crafted::PngHeader(16384, 16384) << padding;
    }
    // Missing files read "cannot find", and undecodable ones, including a folder given as a
    // picture, read "cannot open". Usage errors name the option at fault, whether its value is
    // malformed, infinite, out of range, fractional, empty or unknown. Missing operands name
    // --output or BRIGHT.
    const struct {
        const char* args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"none.png bright.png -o out.png", 1, "cannot find 'none.png'"},
        {"dark.png none.png -o out.png", 1, "cannot find 'none.png'"},
        {"text.png bright.png -o out.png", 1, "cannot open 'text.png'"},
        {"dark.png cut.png -o out.png", 1, "cannot open 'cut.png'"},
        {"empty.png bright.png -o out.png", 1, "cannot open 'empty.png'"},
        {"huge.png bright.png -o out.png", 1, "cannot open 'huge.png'"},
        {"dark.png wide.png -o out.png", 1, "cannot open 'wide.png'"},
        {"huge.bmp bright.png -o out.png", 1, "cannot open 'huge.bmp'"},
        {"dark.png big.png -o out.png", 1, "cannot open 'big.png'"},
        {"sub bright.png -o out.png", 1, "cannot open 'sub'"},
        {"dark.png tall.png -o out.png", 1, "differ in size: 6x4 and 6x5"},
        {"dark.png ./dark.png -o out.png", 1, "same file"},
        {"dark.png hard.png -o out.png", 1, "same file"},
        {"dark.png bright.png -o hard.png --force", 1, "is one of the pictures"},
        {"dark.png bright.png -o link.png --force", 1, "is one of the pictures"},
        {"dark.png bright.png -o ./sub/../dark.png --force", 1, "is one of the pictures"},
        {"dark.png bright.png -o sub", 1, "is a folder"},
        {"dark.png bright.png -o no/such/out.png", 1, "cannot create 'no/such/out.png'"},
        {"dark.png bright.png -o out.png --gamma 1x", 2, "--gamma"},
        {"dark.png bright.png -o out.png --gamma inf", 2, "--gamma"},
        {"dark.png bright.png -o out.png --fade1 99999999999", 2, "--fade1"},
        {"dark.png bright.png -o out.png --fade2 2.5", 2, "--fade2"},
        {"dark.png bright.png -o out.png --shift ''", 2, "--shift"},
        {"dark.png bright.png", 2, "--output"},
        {"dark.png -o out.png", 2, "BRIGHT"},
        {"dark.png bright.png -o out.png --colour red", 2, "--colour"},
    };
    // dark.png is named as an output in three ways with --force; its bytes must survive every
    // case.
    const std::string darkBefore = ReadAll(dir_ / "dark.png");
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.args;
    }
    EXPECT_EQ(ReadAll(dir_ / "dark.png"), darkBefore);
    // The search is recursive, so a temporary file left in sub would be caught too.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".duoglint-tmp-"), std::string::npos) << entry.path();
    }
}

// Any mix of the output and the two previews may be asked for, with or without -o. Each file
// written gets one line on standard output naming it, and no file that was not asked for appears.
TEST_F(CliTest, WritesPreviewsAloneOrBesideTheOutput) {
    const struct {
        const char* args;
        std::vector<std::string> written;
    } cases[] = {
        {"--preview-honoured h.png", {"h.png"}},
        {"--preview-ignored i.png", {"i.png"}},
        {"--preview-ignored=i.png --preview-honoured h.png", {"h.png", "i.png"}},
        {"-o out.png --preview-honoured h.png", {"out.png", "h.png"}},
        {"--preview-ignored i.png -o out.png --preview-honoured h.png", {"out.png", "h.png", "i.png"}},
    };
    const auto dark = testutil::ReadPngRaw(dir_ / "dark.png").rgba, bright = testutil::ReadPngRaw(dir_ / "bright.png").rgba;
    // The same values as the options below, in the order gamma, fade1, fade2, shift.
    const SynthesisParams params{0.3, 240, 200, 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = Run(std::string("dark.png bright.png --gamma 0.3 --fade1 240 --fade2 200 --shift 20 ") +
                                  c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(c.written.size())) << run.out;
        for (const char* name : {"out.png", "h.png", "i.png"}) {
            const bool expected = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            EXPECT_EQ(fs::exists(dir_ / name), expected) << name;
            if (expected) {
                EXPECT_NE(run.out.find(name), std::string::npos) << run.out;
            }
        }
        if (fs::exists(dir_ / "out.png")) ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, params);
        if (fs::exists(dir_ / "h.png"))
            ExpectPreviewPng(dir_ / "h.png", 6, 4, dark, bright, params, 30000, synthesis::Viewer::Honouring);
        if (fs::exists(dir_ / "i.png"))
            ExpectPreviewPng(dir_ / "i.png", 6, 4, dark, bright, params, 30000, synthesis::Viewer::Ignoring);
        // Cleared so each case starts without any of the three files.
        for (const char* name : {"out.png", "h.png", "i.png"}) fs::remove(dir_ / name);
    }
}

// Any failure, even one that only the last of several outputs meets, must leave all three outputs
// unwritten. An existing preview needs --force, two outputs naming one file through ./ or sub/..
// are refused, and -q with nothing to write is a usage error naming --output.
TEST_F(CliTest, PreviewFailuresWriteNothing) {
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "old.png") << "old";
    const struct {
        const char* args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"dark.png bright.png --preview-honoured no/such/h.png", 1, "cannot create 'no/such/h.png'"},
        {"dark.png bright.png -o out.png --preview-ignored no/such/i.png", 1, "cannot create 'no/such/i.png'"},
        {"dark.png bright.png --preview-honoured h.png --preview-ignored no/i.png -o out.png", 1, "cannot create"},
        {"dark.png bright.png -o out.png --preview-honoured old.png", 1, "already exists"},
        {"dark.png bright.png --preview-ignored sub", 1, "is a folder"},
        {"dark.png bright.png --preview-honoured ./sub/../dark.png --force", 1, "is one of the pictures"},
        {"dark.png bright.png -o out.png --preview-honoured ./out.png", 1, "named for two outputs"},
        {"dark.png bright.png --preview-honoured h.png --preview-ignored sub/../h.png", 1, "named for two outputs"},
        {"none.png bright.png --preview-honoured h.png", 1, "cannot find 'none.png'"},
        {"dark.png tall.png --preview-ignored i.png", 1, "differ in size"},
        {"dark.png bright.png --preview-honoured h.png --gamma x", 2, "--gamma"},
        {"dark.png bright.png --preview-honoured", 2, "--preview-honoured"},
        {"dark.png bright.png -q", 2, "--output"},
        {"dark.png bright.png --preview-ignored ''", 2, "file name"},
    };
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        for (const char* name : {"out.png", "h.png", "i.png"}) EXPECT_FALSE(fs::exists(dir_ / name)) << c.args;
    }
    // The refused preview target keeps its contents.
    EXPECT_EQ(ReadAll(dir_ / "old.png"), "old");
}

// An existing output is refused without --force, with a message mentioning --force, and is left as
// it was. With --force it is replaced by a real PNG carrying the default chunk 2300.
TEST_F(CliTest, ExistingOutputNeedsForce) {
    std::ofstream(dir_ / "out.png") << "old";
    const RunResult refused = Run("dark.png bright.png -o out.png");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadAll(dir_ / "out.png"), "old");
    EXPECT_EQ(Run("dark.png bright.png -o out.png --force").exitCode, 0);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
}

// Killed in the middle of writing, the tool leaves the previous output as it
// was; what remains of the new one is a file whose name says what it is.
TEST_F(CliTest, KilledWhileWritingKeepsThePreviousOutput) {
    const int side = 2500;  // a 5000 x 5000 output takes a while to compress
    std::vector<std::uint8_t> smooth(static_cast<size_t>(side) * side * 4);
    std::mt19937 random(11);
    // Each byte is its pixel's column divided by 10, plus noise from 0 to 7, so neighbouring
    // values stay close.
    for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = static_cast<std::uint8_t>((i / 4 % side) / 10 + random() % 8);
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "big1.png", side, side, smooth));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "big2.png", side, side, smooth));
    std::ofstream(dir_ / "out.png") << "previous output";

    const std::string output = dir_ / "out.png";
    const std::string big1 = dir_ / "big1.png", big2 = dir_ / "big2.png";
    // Absolute paths are needed because the tool runs here without the cd that Run adds. --force
    // is passed because out.png already exists, and -q because nothing reads the output.
    const char* argv[] = {DUOGLINT_CLI, "-q", "--force", big1.c_str(), big2.c_str(), "-o", output.c_str(), nullptr};
    pid_t pid = 0;
    // Spawned directly rather than through a shell, so pid is the tool's own, and the temporary
    // name below includes it.
    ASSERT_EQ(posix_spawn(&pid, DUOGLINT_CLI, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // The tool names its unfinished output after the final one plus .duoglint-tmp- and its process
    // id; the test watches that file.
    const std::string temporary = output + ".duoglint-tmp-" + std::to_string(pid);
    // Wait until the new file has started to grow, then kill without warning.
    bool writing = false;
    // Polls every 5 ms for at most 3000 rounds, about 15 seconds, until the temporary file passes
    // 4096 bytes.
    for (int i = 0; i < 3000 && !writing; ++i) {
        std::error_code error;
        writing = fs::exists(temporary) && fs::file_size(temporary, error) > 4096;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the write finished or never started before the kill";
    // Confirms that the tool died from the signal rather than finishing first.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(output), "previous output");
    // SIGKILL gives the tool no chance to clean up, so the partial file stays beside the untouched
    // output.
    EXPECT_TRUE(fs::exists(temporary));
}

// Both flags must exit with 0 and write to standard output. The help text must mention --gamma,
// --preview-honoured and the formula s^(1/G).
TEST_F(CliTest, HelpAndVersion) {
    const RunResult help = Run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--gamma"), std::string::npos);
    EXPECT_NE(help.out.find("--preview-honoured"), std::string::npos);
    EXPECT_NE(help.out.find("s^(1/G)"), std::string::npos);
    const RunResult version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("1.0"), std::string::npos);
}

}  // namespace
