// File to file: pictures on disk through CreateGammaPng and through the
// duoglint command, read back with libpng.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/strings.h"
#include "png_test_util.h"
#include "synthesis/composition.h"
#include "synthesis/gamma_png.h"

namespace fs = std::filesystem;
using synthesis::SynthesisParams;

namespace {

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("duoglint-test-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

std::vector<std::uint8_t> RandomRgba(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (auto& b : rgba) b = static_cast<std::uint8_t>(random());
    return rgba;
}

std::wstring W(const std::string& s) { return plinth::misc::FromUtf8(s); }

// The rule, stated independently: source 1 at even/even positions through
// the dark map, source 2 elsewhere through the bright map, alpha copied.
void ExpectComposedPng(const std::string& outPath, int width, int height, const std::vector<std::uint8_t>& dark,
                       const std::vector<std::uint8_t>& bright, const SynthesisParams& params) {
    const testutil::RawImage out = testutil::ReadPngRaw(outPath);
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.width, 2 * width);
    ASSERT_EQ(out.height, 2 * height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const bool fromDark = x % 2 == 0 && y % 2 == 0;
            const std::uint8_t* in = (fromDark ? dark : bright).data() + 4 * ((y / 2) * width + x / 2);
            const std::uint8_t* got = out.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const int expected = fromDark ? synthesis::MapDarkChannel(in[c], params)
                                              : synthesis::MapBrightChannel(in[c], params);
                ASSERT_EQ(got[c], expected) << "pixel " << x << "," << y;
            }
            ASSERT_EQ(got[3], in[3]) << "alpha at " << x << "," << y;
        }
    }
}

std::vector<std::string> ChunkTypes(const std::string& path) {
    std::vector<std::string> types;
    for (const auto& chunk : testutil::ReadChunks(path)) {
        if (types.empty() || types.back() != chunk.type || chunk.type != "IDAT") types.push_back(chunk.type);
    }
    return types;
}

std::uint32_t GamaValue(const std::string& path) {
    for (const auto& chunk : testutil::ReadChunks(path)) {
        if (chunk.type == "gAMA") return testutil::BigEndian32(chunk.data);
    }
    return 0xFFFFFFFF;
}

class GammaPngTest : public testing::Test {
protected:
    imaging::ImageSession session_;
    TempDir dir_;
};

TEST_F(GammaPngTest, OnePixelPairGivesTwoByTwoWithDefaultGamma) {
    const std::vector<std::uint8_t> dark = {0, 128, 255, 255}, bright = {255, 128, 0, 40};
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "d.png", 1, 1, dark));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "b.png", 1, 1, bright));
    const auto result = synthesis::CreateGammaPng(W(dir_ / "out.png"), W(dir_ / "d.png"), W(dir_ / "b.png"),
                                                  synthesis::defaultParams);
    ASSERT_EQ(result.outcome, synthesis::GammaPngOutcome::Created);
    ExpectComposedPng(dir_ / "out.png", 1, 1, dark, bright, synthesis::defaultParams);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
    EXPECT_EQ(ChunkTypes(dir_ / "out.png"), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    // Worked values: dark 0 -> 236, 255 -> 254; bright 128 -> 105.
    const auto out = testutil::ReadPngRaw(dir_ / "out.png");
    EXPECT_EQ(out.Pixel(0, 0)[0], 236);
    EXPECT_EQ(out.Pixel(0, 0)[2], 254);
    EXPECT_EQ(out.Pixel(1, 1)[1], 105);
}

TEST_F(GammaPngTest, EveryPixelFollowsTheRuleAndGammaIsRecorded) {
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
        const auto result = synthesis::CreateGammaPng(W(c.output), W(c.source1), W(c.source2), {});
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

TEST_F(GammaPngTest, SourceChecksInOrder) {
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "a.png", 100, 100, RandomRgba(100, 100, 5)));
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
        EXPECT_EQ(result.source1 != nullptr && result.source2 != nullptr, ok) << c.source1 << " " << c.source2;
        if (ok) {
            EXPECT_EQ(result.source1->Width(), 100);
            EXPECT_EQ(result.source2->Height(), 100);
        }
    }
}

// --- the command-line tool ---------------------------------------------

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CliTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "dark.png", 6, 4, RandomRgba(6, 4, 7)));
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "bright.png", 6, 4, RandomRgba(6, 4, 8)));
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "tall.png", 6, 5, RandomRgba(6, 5, 9)));
        std::ofstream(dir_ / "text.png") << "not a picture";
    }

    RunResult Run(const std::string& args) {
        const std::string command = "cd " + ShellQuote(dir_.path().string()) + " && " + DUOGLINT_CLI + " " + args +
                                    " >" + ShellQuote(dir_ / ".out") + " 2>" + ShellQuote(dir_ / ".err");
        const int status = std::system(command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadAll(dir_ / ".out");
        result.err = ReadAll(dir_ / ".err");
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return result;
    }

    TempDir dir_;
};

TEST_F(CliTest, CreatesThePngWithTheGivenParameters) {
    const RunResult run = Run("--fade2 -1 dark.png --gamma=-0.5 bright.png -o out.png --shift 0 --fade1 0");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("out.png"), std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 4294917296u);
    const auto dark = testutil::ReadPngRaw(dir_ / "dark.png").rgba, bright = testutil::ReadPngRaw(dir_ / "bright.png").rgba;
    ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, {-0.5, 0, -1, 0});
    EXPECT_EQ(Run("-q dark.png bright.png -o quiet.png").out, "");
}

TEST_F(CliTest, FailuresExplainThemselvesAndWriteNothing) {
    fs::create_hard_link(dir_ / "dark.png", dir_ / "hard.png");
    fs::create_symlink(dir_ / "dark.png", dir_ / "link.png");
    fs::create_directories(dir_ / "sub");
    const struct {
        const char* args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"none.png bright.png -o out.png", 1, "cannot find 'none.png'"},
        {"dark.png none.png -o out.png", 1, "cannot find 'none.png'"},
        {"text.png bright.png -o out.png", 1, "cannot open 'text.png'"},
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
    const std::string darkBefore = ReadAll(dir_ / "dark.png");
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.args;
    }
    EXPECT_EQ(ReadAll(dir_ / "dark.png"), darkBefore);
}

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
    for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = static_cast<std::uint8_t>((i / 4 % side) / 10 + random() % 8);
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "big1.png", side, side, smooth));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "big2.png", side, side, smooth));
    std::ofstream(dir_ / "out.png") << "previous output";

    const std::string output = dir_ / "out.png";
    const std::string big1 = dir_ / "big1.png", big2 = dir_ / "big2.png";
    const char* argv[] = {DUOGLINT_CLI, "-q", "--force", big1.c_str(), big2.c_str(), "-o", output.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, DUOGLINT_CLI, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    const std::string temporary = output + ".duoglint-tmp-" + std::to_string(pid);
    // Wait until the new file has started to grow, then kill without warning.
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
        std::error_code error;
        writing = fs::exists(temporary) && fs::file_size(temporary, error) > 4096;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the write finished or never started before the kill";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(output), "previous output");
    EXPECT_TRUE(fs::exists(temporary));
}

TEST_F(CliTest, HelpAndVersion) {
    const RunResult help = Run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--gamma"), std::string::npos);
    const RunResult version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("1.0"), std::string::npos);
}

}  // namespace
