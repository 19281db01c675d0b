// The command-line tool, file to file: each case runs the real program, as a
// user would from a shell, and reads what it wrote back with libpng.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crafted_headers.h"
#include "file_checks.h"
#include "png_test_util.h"
#include "tool_under_test.h"

namespace fs = std::filesystem;
using synthesis::SynthesisParams;
using namespace filecheck;
using tooltest::ShellQuote;
using tooltest::ToolCommand;
using tooltest::ToolProgram;

namespace {

// What one run of the tool left behind: its exit code, or -1 when the shell did not exit normally
// (for instance when killed by a signal), and everything it printed to standard output and
// standard error.
struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string rather
// than an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets a fresh folder holding four inputs: dark.png and bright.png, both 6x4 from
// different random seeds, tall.png at 6x5 for the size mismatch, and text.png, which has a
// picture's name but not its contents.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here stops the test before its body runs, so no case runs against a tool
        // that was never built.
        ASSERT_TRUE(fs::exists(ToolProgram())) << ToolProgram() << " is not built";
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "dark.png", 6, 4, RandomRgba(6, 4, 7)));
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "bright.png", 6, 4, RandomRgba(6, 4, 8)));
        ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "tall.png", 6, 5, RandomRgba(6, 5, 9)));
        std::ofstream(dir_ / "text.png") << "not a picture";
    }

    // Runs from inside the test folder, so relative names in args resolve there. Output goes
    // through the hidden files .out and .err, which are removed again so that no later run reads
    // stale text and no folder listing finds them.
    RunResult Run(const std::string& args) {
        const std::string command = "cd " + ShellQuote(dir_.path().string()) + " && " + ToolCommand() + " " + args +
                                    " >" + ShellQuote(dir_ / ".out") + " 2>" + ShellQuote(dir_ / ".err");
        const int status = std::system(command.c_str());
        RunResult result;
        // WEXITSTATUS means nothing unless WIFEXITED holds, hence -1 otherwise.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadAll(dir_ / ".out");
        result.err = ReadAll(dir_ / ".err");
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return result;
    }

    TempDir dir_;
};

// Options come before, between and after the two pictures, so their order must not matter.
TEST_F(CliTest, CreatesThePngWithTheGivenParameters) {
    const RunResult run = Run("--fade2 -1 dark.png --gamma=-0.5 bright.png -o out.png --shift 0 --fade1 0");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("out.png"), std::string::npos);
    // Exactly one line on standard output, the one naming out.png.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    // 4294917296 is 2^32 minus 50000, the unsigned 32-bit pattern of -50000, so the negative gamma
    // is expected to reach the file as that raw value.
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 4294917296u);
    const auto dark = testutil::ReadPngRaw(dir_ / "dark.png").rgba, bright = testutil::ReadPngRaw(dir_ / "bright.png").rgba;
    // The parameters follow the order of SynthesisParams (gamma, fade1, fade2, shift), so {-0.5,
    // 0, -1, 0} matches --gamma=-0.5 --fade1 0 --fade2 -1 --shift 0.
    ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, {-0.5, 0, -1, 0});
    // -q still writes the picture but prints nothing.
    EXPECT_EQ(Run("-q dark.png bright.png -o quiet.png").out, "");
}

// Names as users have them: Japanese, with spaces, and absolute (on Windows
// a path from the root of the drive starts with a slash too).
TEST_F(CliTest, TakesNamesAsTyped) {
    fs::create_directories(dir_.path() / u8"出力 先");
    fs::copy_file(dir_ / "dark.png", dir_.path() / u8"暗い 写真.png");
    fs::copy_file(dir_ / "bright.png", dir_.path() / u8"明るい.png");
    const std::string absolute = (dir_.path() / u8"出力 先" / u8"結果.png").string();
    // The first picture is given as a quoted absolute path because of its space; the second is
    // relative and needs no quotes.
    const RunResult run = Run(ShellQuote(dir_ / "暗い 写真.png") + " 明るい.png -o " + ShellQuote(absolute));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("結果.png"), std::string::npos) << run.out;
    const auto dark = testutil::ReadPngRaw(dir_ / "dark.png").rgba, bright = testutil::ReadPngRaw(dir_ / "bright.png").rgba;
    ExpectComposedPng(absolute, 6, 4, dark, bright, synthesis::defaultParams);
    // Only '暗い 写真.png' exists, so the shorter name must be reported as missing, with its Japanese
    // spelling intact in the message.
    const RunResult missing = Run("暗い.png 明るい.png -o x.png");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot find '暗い.png'"), std::string::npos) << missing.err;
}

TEST_F(CliTest, FailuresExplainThemselvesAndWriteNothing) {
    // A hard link and a symlink to dark.png, so a same-file check that only compared names would
    // miss both.
    fs::create_hard_link(dir_ / "dark.png", dir_ / "hard.png");
    fs::create_symlink(dir_ / "dark.png", dir_ / "link.png");
    fs::create_directories(dir_ / "sub");
    {
        const std::string png = ReadAll(dir_ / "dark.png");
        // The first half of a valid PNG, so the header reads fine and the data then runs out.
        std::ofstream(dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
        std::ofstream(dir_ / "empty.png", std::ios::binary);
        // Small files whose headers claim gigabytes or a side beyond the limit.
        const std::string padding(64, '\0');
        // Each crafted header is followed by 64 zero bytes, far fewer than its claimed size, so
        // the tool must refuse before allocating or fail cleanly once the pixel data is missing.
        std::ofstream(dir_ / "huge.png", std::ios::binary) << crafted::PngHeader(60000, 60000) << padding;
        std::ofstream(dir_ / "wide.png", std::ios::binary) << crafted::PngHeader(2000000, 1) << padding;
        std::ofstream(dir_ / "huge.bmp", std::ios::binary) << crafted::BmpHeader(60000, -60000) << padding;
        // 1 GiB of pixels: refused by a 32-bit build's size limit, taken by a
        // 64-bit one until the pixel data turns out to be missing.
        std::ofstream(dir_ / "big.png", std::ios::binary) << crafted::PngHeader(16384, 16384) << padding;
    }
    // Exit code 1 for a problem with a file, 2 for a problem with the command line itself; message
    // is a fragment that must appear in standard error.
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
    // Kept so that a case which wrongly wrote through hard.png or link.png shows up as a change to
    // dark.png.
    const std::string darkBefore = ReadAll(dir_ / "dark.png");
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        // Every failure explains itself in exactly one line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
        // No case may create out.png, not even a partial one.
        EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.args;
    }
    EXPECT_EQ(ReadAll(dir_ / "dark.png"), darkBefore);
    // Recursive, so a temporary left inside sub by any case is also found.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".duoglint-tmp-"), std::string::npos) << entry.path();
    }
}

// Each case lists the files that run should write; the other names must be absent afterwards.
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
    // Same order as the options passed below: gamma 0.3, fade1 240, fade2 200, shift 20.
    const SynthesisParams params{0.3, 240, 200, 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = Run(std::string("dark.png bright.png --gamma 0.3 --fade1 240 --fade2 200 --shift 20 ") +
                                  c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // One line on standard output per file written; the cast matches the signed type
        // std::count returns.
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
        // Cleared so that the next case's existence checks start from an empty folder.
        for (const char* name : {"out.png", "h.png", "i.png"}) fs::remove(dir_ / name);
    }
}

// Each case must fail before writing anything: neither the output nor either preview may exist,
// even when only one of several named files is at fault.
TEST_F(CliTest, PreviewFailuresWriteNothing) {
    fs::create_directories(dir_ / "sub");
    // An existing file that a preview may not replace without --force.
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
    // The refused preview target keeps its old contents.
    EXPECT_EQ(ReadAll(dir_ / "old.png"), "old");
}

// Without --force an existing output is refused and left alone; with it, the file is replaced.
TEST_F(CliTest, ExistingOutputNeedsForce) {
    std::ofstream(dir_ / "out.png") << "old";
    const RunResult refused = Run("dark.png bright.png -o out.png");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadAll(dir_ / "out.png"), "old");
    EXPECT_EQ(Run("dark.png bright.png -o out.png --force").exitCode, 0);
    // With no --gamma given, the value written is the tool's default.
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
}

// Killed in the middle of writing, the tool leaves the previous output as it
// was; what remains of the new one is a file whose name says what it is.
TEST_F(CliTest, KilledWhileWritingKeepsThePreviousOutput) {
    const int side = 2500;  // a 5000 x 5000 output takes a while to compress
    std::vector<std::uint8_t> smooth(static_cast<size_t>(side) * side * 4);
    std::mt19937 random(11);
    // Every byte of a pixel in column x gets x/10 plus a random 0 to 7, drawn separately per byte;
    // for column 35 that is 3 to 10.
    for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = static_cast<std::uint8_t>((i / 4 % side) / 10 + random() % 8);
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "big1.png", side, side, smooth));
    ASSERT_TRUE(testutil::WriteRgbaPng(dir_ / "big2.png", side, side, smooth));
    std::ofstream(dir_ / "out.png") << "previous output";

    const std::string output = dir_ / "out.png";
    const std::string big1 = dir_ / "big1.png", big2 = dir_ / "big2.png";
    const std::string program = ToolProgram();
    std::vector<const char*> argv;
    // When DUOGLINT_TOOL_RUNNER is set and not empty, it becomes argv[0] and the tool its first
    // argument. posix_spawn does not search PATH, so argv[0] must be a usable path.
    const char* runner = std::getenv("DUOGLINT_TOOL_RUNNER");
    if (runner != nullptr && *runner != '\0') argv.push_back(runner);
    for (const char* argument : {program.c_str(), "-q", "--force", big1.c_str(), big2.c_str(), "-o", output.c_str()})
        argv.push_back(argument);
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The const_cast only fits posix_spawn's char* const* parameter; passing environ lets the
    // child inherit this process's environment.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
    // Named after the writing process, whose id the Windows build knows by
    // its own numbering: found by its prefix.
    const std::string prefix = "out.png.duoglint-tmp-";
    // Matches the prefix followed by at least one character, all of them digits, and returns the
    // first match or an empty path.
    auto findTemporary = [&]() -> fs::path {
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
                name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
                return entry.path();
        }
        return {};
    };
    // Wait until the new file has started to grow, then kill without warning.
    bool writing = false;
    fs::path temporary;
    // Up to 6000 polls 5 ms apart, about 30 seconds in all.
    for (int i = 0; i < 6000 && !writing; ++i) {
        std::error_code error;
        temporary = findTemporary();
        // Over 4096 bytes shows the write is under way. The error_code form keeps a file that
        // vanishes between the listing and the size check from throwing.
        writing = !temporary.empty() && fs::file_size(temporary, error) > 4096 && !error;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked only after the kill and the wait, so a failed assertion never leaves the child
    // running.
    ASSERT_TRUE(writing) << "the write finished or never started before the kill";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(output), "previous output");
    // The temporary is still there, which shows the kill came before the rename and the old output
    // was never touched.
    EXPECT_TRUE(fs::exists(temporary));
}

// Help must mention the main options and the formula; version must print a version number, both
// exiting 0.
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
