// The command-line tool, file to file: each case runs the real program, as a
// user would from a shell, and reads what it wrote back with libpng.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <random>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "generated/version.h"
#include "tests/support/bad_pictures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/recorded_outputs.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;
using synthesis::SynthesisParams;
using namespace filecheck;
using testsupport::ReadFileBytes;
using tooltest::ShellQuote;
using tooltest::ToolCommand;
using tooltest::ToolProgram;

namespace {

using tooltest::RunResult;

class CliTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(ToolProgram())) << ToolProgram() << " is not built";
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "dark.png", 6, 4, RandomRgba(6, 4, 7)));
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "bright.png", 6, 4, RandomRgba(6, 4, 8)));
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "tall.png", 6, 5, RandomRgba(6, 5, 9)));
        std::ofstream(dir_ / "text.png") << "not a picture";
    }

    RunResult Run(const std::string& args) { return tooltest::RunIn(dir_.path(), args); }

    TempDir dir_;
};

TEST_F(CliTest, CreatesThePngWithTheGivenParameters) {
    const RunResult run = Run("--fade2 -1 dark.png --gamma=-0.5 bright.png -o out.png --shift 0 --fade1 0");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("out.png"), std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 4294917296u);
    const auto dark = testsupport::ReadPngRaw(dir_ / "dark.png").rgba,
               bright = testsupport::ReadPngRaw(dir_ / "bright.png").rgba;
    ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, {-0.5, 0, -1, 0});
    EXPECT_EQ(Run("-q dark.png bright.png -o quiet.png").out, "");
}

// Names as users have them: Japanese, with spaces, and absolute (on Windows
// a path from the root of the drive starts with a slash too).
TEST_F(CliTest, TakesNamesAsTyped) {
    fs::create_directories(dir_.path() / u8"出力 先");
    fs::copy_file(dir_ / "dark.png", dir_.path() / u8"暗い 写真.png");
    fs::copy_file(dir_ / "bright.png", dir_.path() / u8"明るい.png");
    const std::string absolute = (dir_.path() / u8"出力 先" / u8"結果.png").string();
    const RunResult run = Run(ShellQuote(dir_ / "暗い 写真.png") + " 明るい.png -o " + ShellQuote(absolute));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("結果.png"), std::string::npos) << run.out;
    const auto dark = testsupport::ReadPngRaw(dir_ / "dark.png").rgba,
               bright = testsupport::ReadPngRaw(dir_ / "bright.png").rgba;
    ExpectComposedPng(absolute, 6, 4, dark, bright, synthesis::defaultParams);
    const RunResult missing = Run("暗い.png 明るい.png -o x.png");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot find '暗い.png'"), std::string::npos) << missing.err;
}

// A POSIX name is bytes, whatever the locale: pictures and outputs named in
// Latin-1 or Shift_JIS (old archives) are read and written under those bytes,
// and a message shows the bytes that are not UTF-8 as \xNN, not as some
// other name.
TEST_F(CliTest, TakesNamesInAnyEncoding) {
    if (tooltest::ToolTree() != "native") GTEST_SKIP() << "Windows names are UTF-16 text, tested as typed above";
    const std::string latin1 = "caf\xE9.png", shiftJis = "\x93\xFA\x96\x7B.png";
    fs::copy_file(dir_ / "dark.png", dir_.path() / latin1);
    fs::copy_file(dir_ / "bright.png", dir_.path() / shiftJis);
    const std::string output = "\x8C\x8B\x89\xCA.png";  // "result" in Shift_JIS
    const RunResult run = Run(ShellQuote(latin1) + " " + ShellQuote(shiftJis) + " -o " + ShellQuote(output));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("'\\x8C\\x8B\\x89\\xCA.png'"), std::string::npos) << run.out;
    const auto dark = testsupport::ReadPngRaw(dir_ / "dark.png").rgba,
               bright = testsupport::ReadPngRaw(dir_ / "bright.png").rgba;
    ExpectComposedPng((dir_.path() / output).string(), 6, 4, dark, bright, synthesis::defaultParams);

    const RunResult missing = Run("'na\xEFve.png' " + ShellQuote(shiftJis) + " -o x.png");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot find 'na\\xEFve.png'"), std::string::npos) << missing.err;
    const RunResult exists = Run(ShellQuote(latin1) + " " + ShellQuote(shiftJis) + " -o " + ShellQuote(output));
    EXPECT_EQ(exists.exitCode, 1);
    EXPECT_NE(exists.err.find("'\\x8C\\x8B\\x89\\xCA.png' already exists"), std::string::npos) << exists.err;
}

TEST_F(CliTest, FailuresExplainThemselvesAndWriteNothing) {
    fs::create_hard_link(dir_ / "dark.png", dir_ / "hard.png");
    fs::create_symlink(dir_ / "dark.png", dir_ / "link.png");
    fs::create_directories(dir_ / "sub");
    // Files that only look like pictures, named in the table below.
    ASSERT_FALSE(testsupport::WriteBadPictures(dir_.path(), dir_ / "dark.png").empty());
    const std::int64_t maxPixels = tooltest::MaxPixelsOf(tooltest::RuleOfToolUnderTest());
    const std::string tooLarge = "larger than this program handles (at most " + std::to_string(maxPixels) + " pixels)";
    const struct {
        const char* args;
        int exitCode;
        std::string message;
    } cases[] = {
        {"none.png bright.png -o out.png", 1, "cannot find 'none.png'"},
        {"dark.png none.png -o out.png", 1, "cannot find 'none.png'"},
        {"text.png bright.png -o out.png", 1,
         "cannot open 'text.png' as a picture: it is in no format this program reads"},
        {"dark.png cut.png -o out.png", 1, "cannot open 'cut.png' as a picture: its PNG data would not decode"},
        {"empty.png bright.png -o out.png", 1, "cannot open 'empty.png' as a picture: the file is empty"},
        {"huge.png bright.png -o out.png", 1, "cannot open 'huge.png' as a picture: it is 60000x60000, " + tooLarge},
        {"dark.png wide.png -o out.png", 1,
         "cannot open 'wide.png' as a picture: it is 2000000x1, larger than this program handles (at most 1000000 "
         "pixels on a side)"},
        {"huge.bmp bright.png -o out.png", 1, "cannot open 'huge.bmp' as a picture: it is 60000x60000, " + tooLarge},
        {"dark.png words.png -o out.png", 1,
         "cannot open 'words.png' as a picture: it is in no format this program reads"},
        // 1 GiB of pixels: past a 32-bit build's rule, within a 64-bit one's
        // until the missing pixel data stops the decoder.
        {"dark.png big.png -o out.png", 1,
         "cannot open 'big.png' as a picture: " + std::string(std::int64_t{16384} * 16384 > maxPixels
                                                                  ? "it is 16384x16384, " + tooLarge
                                                                  : "its PNG data would not decode")},
        {"sub bright.png -o out.png", 1, "cannot open 'sub' as a picture: it is a folder"},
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
        {"dark.png bright.png -o out.png --auto --fade2 230", 2, "--auto"},
        {"dark.png bright.png -o out.png --thumbnail-size 100", 2, "--preview-thumbnail"},
        {"dark.png bright.png --preview-thumbnail out.png --thumbnail-size 0", 2, "--thumbnail-size"},
    };
    const std::string darkBefore = ReadFileBytes<std::string>(dir_ / "dark.png");
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.args;
    }
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "dark.png"), darkBefore);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".duoglint-tmp-"), std::string::npos) << entry.path();
    }
}

// Formats the Windows programs read only through the system's codecs, which
// Wine (like Windows without its extensions) lacks: there they are refused
// with a message that names the format and what to do; the Linux tool reads
// them. AVIF both tools read themselves. Recognised by content: a text file
// named .heic is no HEIF.
TEST_F(CliTest, PicturesItCannotReadHereAreNamedForWhatTheyAre) {
    const fs::path formats = DUOGLINT_FORMATS_DIR;
    const struct {
        const char* fixture;
        const char* copy;
        const char* named;  // by the tool that cannot read it
        bool readByBoth;
    } cases[] = {
        {"heic-lossy.heic", "IMG_0042.HEIC", "'IMG_0042.HEIC' is a HEIF picture", false},
        {"avif-lossy.avif", "from the web.avif", "", true},
        {"jxl-lossy.jxl", "picture.jxl", "'picture.jxl' is a JPEG XL picture", false},
    };
    for (const auto& c : cases) {
        fs::copy_file(formats / c.fixture, dir_ / c.copy);
        fs::copy_file(formats / c.fixture, dir_ / "second");
        const RunResult run = Run(ShellQuote(c.copy) + " second -o out.png");
        if (tooltest::UnderWine() && !c.readByBoth) {
            EXPECT_EQ(run.exitCode, 1) << c.copy;
            EXPECT_NE(run.err.find(std::string("duoglint: ") + c.named +
                                   ", which this program cannot read here; save it as JPEG or PNG first"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << c.copy << "\n" << run.err;
        }
        fs::remove(dir_ / "second");
        fs::remove(dir_ / "out.png");
    }
    std::ofstream(dir_ / "words.heic") << "not a picture";
    const RunResult text = Run("words.heic bright.png -o out.png");
    EXPECT_NE(text.err.find("duoglint: cannot open 'words.heic' as a picture"), std::string::npos) << text.err;
}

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
    const auto dark = testsupport::ReadPngRaw(dir_ / "dark.png").rgba,
               bright = testsupport::ReadPngRaw(dir_ / "bright.png").rgba;
    const SynthesisParams params{0.3, 240, 200, 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run =
            Run(std::string("dark.png bright.png --gamma 0.3 --fade1 240 --fade2 200 --shift 20 ") + c.args);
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
        for (const char* name : {"out.png", "h.png", "i.png"}) fs::remove(dir_ / name);
    }
}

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
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "old.png"), "old");
}

TEST_F(CliTest, ExistingOutputNeedsForce) {
    std::ofstream(dir_ / "out.png") << "old";
    const RunResult refused = Run("dark.png bright.png -o out.png");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "out.png"), "old");
    EXPECT_EQ(Run("dark.png bright.png -o out.png --force").exitCode, 0);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
}

// Two pictures large enough that writing their output takes a while.
void WriteSlowPair(const std::string& path1, const std::string& path2) {
    const int side = 2500;  // a 5000 x 5000 output takes a while to compress
    std::vector<std::uint8_t> smooth(static_cast<size_t>(side) * side * 4);
    std::mt19937 random(11);
    for (size_t i = 0; i < smooth.size(); ++i)
        smooth[i] = static_cast<std::uint8_t>((i / 4 % side) / 10 + random() % 8);
    ASSERT_TRUE(testsupport::WriteRgbaPng(path1, side, side, smooth));
    ASSERT_TRUE(testsupport::WriteRgbaPng(path2, side, side, smooth));
}

// Starts the tool under test with `arguments`, not waiting for it; `actions`
// may redirect its standard streams. The process id, or 0.
pid_t Spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions = nullptr) {
    const std::string program = ToolProgram();
    std::vector<const char*> argv;
    const char* runner = std::getenv("DUOGLINT_TOOL_RUNNER");
    if (runner != nullptr && *runner != '\0') argv.push_back(runner);
    argv.push_back(program.c_str());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) return 0;
    return pid;
}

// The temporary file that replaces `target` in `folder` while it is being
// written, or nothing. Named after the writing process, whose id the Windows
// build knows by its own numbering: found by its prefix.
fs::path FindTemporary(const fs::path& folder, const std::string& target) {
    const std::string prefix = target + ".duoglint-tmp-";
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            return entry.path();
    }
    return {};
}

// A file that cannot grow, as on a full disk: the tool says why in the
// system's words, and leaves the previous output and no temporary file. The
// shell's file size limit stands in for the disk (SIGXFSZ ignored, so a write
// past it fails with EFBIG as a full disk's fails with ENOSPC). Windows has no
// such limit and Wine cannot fill a disk safely here: the Linux tool only.
TEST_F(CliTest, AFileThatCannotGrowSaysWhyAndKeepsThePreviousOutput) {
    if (tooltest::UnderWine()) GTEST_SKIP() << "no per-process file size limit on Windows";
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(200 * 200 * 4);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "noise1.png", 200, 200, noise));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "noise2.png", 200, 200, noise));
    std::ofstream(dir_ / "out.png") << "previous output";
    // 64 blocks of 512 bytes: the pictures are read, the 640 KB PNG cannot be written.
    const std::string command = "cd " + tooltest::ShellQuote(dir_.path().string()) +
                                " && trap '' XFSZ && ulimit -f 64 && " + ToolCommand() +
                                " -q --force noise1.png noise2.png -o out.png 2>.err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = ReadFileBytes<std::string>(dir_ / ".err");
    EXPECT_EQ(err, "duoglint: cannot write 'out.png': File too large\n");
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "out.png"), "previous output");
    EXPECT_TRUE(FindTemporary(dir_.path(), "out.png").empty());
}

// A disk with no byte free and a folder on a disk mounted read-only, which
// stop root too (tests/support/small_disks.sh; CTest mounts them): the tool
// says why, in the system's words where it has them, and leaves each folder
// as it found it, the old file included.
TEST_F(CliTest, AFullOrReadOnlyDiskSaysWhyAndLeavesTheFolderAsItWas) {
    const fs::path disks = DUOGLINT_SMALL_DISKS;
    if (fs::exists(disks / "unavailable")) GTEST_SKIP() << ReadFileBytes<std::string>(disks / "unavailable");
    ASSERT_TRUE(fs::is_directory(disks / "full")) << "run through CTest, whose fixture mounts " << disks;
    const auto names = [](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::string full = (disks / "full" / "out.png").string();
    const std::string readOnlyNew = (disks / "read-only" / "new.png").string();
    const std::string readOnlyOld = (disks / "read-only" / "old.png").string();
    const auto cannotCreate = [](const std::string& path) {
        return "duoglint: cannot create '" + path + "' (does the folder exist and is it writable?)\n";
    };
    struct Case {
        const char* name;
        std::string output;
        std::string err;
        std::vector<std::string> folderAfter;
    };
    const Case kCases[] = {
        {"a full disk", full, "duoglint: cannot write '" + full + "': No space left on device\n", {"filler"}},
        {"a new file on a read-only disk", readOnlyNew, cannotCreate(readOnlyNew), {"old.png"}},
        {"replacing a file on a read-only disk", readOnlyOld, cannotCreate(readOnlyOld), {"old.png"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Run("-q --force dark.png bright.png -o " + ShellQuote(c.output));
        EXPECT_EQ(run.exitCode, 1);
        // One line, ended as the system ends lines.
        std::string err = run.err;
        if (err.ends_with("\r\n")) err.erase(err.size() - 2, 1);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(names(fs::path(c.output).parent_path()), c.folderAfter);
    }
    EXPECT_EQ(ReadFileBytes<std::string>(disks / "read-only" / "old.png"), "old");
}

// Killed in the middle of writing, the tool leaves the previous output as it
// was; what remains of the new one is a file whose name says what it is.
TEST_F(CliTest, KilledWhileWritingKeepsThePreviousOutput) {
    WriteSlowPair(dir_ / "big1.png", dir_ / "big2.png");
    std::ofstream(dir_ / "out.png") << "previous output";
    const std::string output = dir_ / "out.png";
    const pid_t pid = Spawn({"-q", "--force", dir_ / "big1.png", dir_ / "big2.png", "-o", output});
    ASSERT_NE(pid, 0);
    // Wait until the new file has started to grow, then kill without warning.
    bool writing = false;
    fs::path temporary;
    for (int i = 0; i < 6000 && !writing; ++i) {
        std::error_code error;
        temporary = FindTemporary(dir_.path(), "out.png");
        writing = !temporary.empty() && fs::file_size(temporary, error) > 4096 && !error;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the write finished or never started before the kill";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileBytes<std::string>(output), "previous output");
    EXPECT_TRUE(fs::exists(temporary));
}

// A private file being replaced never lets others read the new contents:
// the file that will take its place is private from its first byte, not
// only once it is renamed. (With the usual umask a file made 0666 would be
// readable by all for as long as it is written.)
TEST_F(CliTest, APrivateFileStaysPrivateWhileItIsReplaced) {
    if (tooltest::UnderWine()) GTEST_SKIP() << "POSIX modes";
    WriteSlowPair(dir_ / "big1.png", dir_ / "big2.png");
    const std::string output = dir_ / "out.png";
    std::ofstream(output) << "private";
    ASSERT_EQ(::chmod(output.c_str(), 0600), 0);
    const mode_t previousMask = ::umask(022);
    const pid_t pid = Spawn({"-q", "--force", dir_ / "big1.png", dir_ / "big2.png", "-o", output});
    ::umask(previousMask);
    ASSERT_NE(pid, 0);
    mode_t seen = 0;
    bool found = false;
    int status = 0;
    while (!found && ::waitpid(pid, &status, WNOHANG) == 0) {
        struct stat info {};
        const fs::path temporary = FindTemporary(dir_.path(), "out.png");
        found = !temporary.empty() && ::stat(temporary.c_str(), &info) == 0;
        if (found) seen = info.st_mode & 07777;
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (found) ::waitpid(pid, &status, 0);
    ASSERT_TRUE(found) << "the tool ended before its temporary file was seen";
    EXPECT_EQ(seen & 077, 0u) << std::oct << seen;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// What a terminal on standard error shows while the tool runs `arguments`
// (standard output goes nowhere), and its exit code.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& arguments) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {"", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, ptsname(terminal), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const pid_t pid = Spawn(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    std::string shown;
    int status = 0;
    bool exited = pid == 0;
    // Read until the tool has exited and the terminal has nothing more:
    // helpers the Windows build's Wine starts may keep the terminal open.
    for (int idle = 0; idle < 3;) {
        pollfd ready{terminal, POLLIN, 0};
        char buffer[4096];
        const ssize_t got = poll(&ready, 1, 100) > 0 ? read(terminal, buffer, sizeof buffer) : 0;
        if (got > 0) {
            shown.append(buffer, static_cast<size_t>(got));
            idle = 0;
            continue;
        }
        if (!exited) exited = waitpid(pid, &status, WNOHANG) == pid;
        if (exited) ++idle;
    }
    close(terminal);
    return {shown, pid != 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Work of more than about a second shows what is going on, on a terminal
// only, and -q keeps it quiet; quick work shows nothing. The line is gone
// when the tool is done.
TEST_F(CliTest, ShowsProgressOnATerminalDuringLongWork) {
    // Wine turns a Unix terminal into a console of its own and redraws it
    // with escape sequences of its own, character by character, so what the
    // Windows build writes cannot be read back here. Its terminal test is
    // _isatty on standard error, as a Windows console answers it.
    if (tooltest::UnderWine()) GTEST_SKIP() << "a terminal under Wine is Wine's console, not ours";
    WriteSlowPair(dir_ / "big1.png", dir_ / "big2.png");
    // Pictures enlarged to 4000 x 4000 and an output of 8000 x 8000 (a
    // quarter of a gigabyte of pixels to compress): seconds of work.
    const std::vector<std::string> slow = {dir_ / "big1.png", dir_ / "big2.png", "-o",   dir_ / "out.png",
                                           "--force",         "--width",         "8000", "--enlarge"};
    const auto [shown, exitCode] = RunOnTerminal(slow);
    EXPECT_EQ(exitCode, 0) << shown;
    EXPECT_NE(shown.find("writing '" + dir_ / "out.png" + "'... "), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    // Cleared: the last thing drawn is a carriage return after blanks.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\r') << shown;

    std::vector<std::string> quiet = slow;
    quiet.push_back("-q");
    EXPECT_EQ(RunOnTerminal(quiet), std::make_pair(std::string(), 0));
    const auto [quick, quickExit] = RunOnTerminal({dir_ / "dark.png", dir_ / "bright.png", "-o", dir_ / "o.png"});
    EXPECT_EQ(quickExit, 0);
    EXPECT_EQ(quick, "");
    // Not a terminal: nothing but the result on standard output.
    const RunResult piped = Run("big1.png big2.png -o out2.png --width 8000 --enlarge");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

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

TEST_F(CliTest, HelpAndVersion) {
    const RunResult help = Run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--gamma"), std::string::npos);
    EXPECT_NE(help.out.find("--preview-honoured"), std::string::npos);
    EXPECT_NE(help.out.find("s^(1/G)"), std::string::npos);
    const RunResult version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    // The line ends as the platform's console ends lines.
    EXPECT_EQ(version.out.substr(0, version.out.find_last_not_of("\r\n") + 1), "duoglint " DUOGLINT_VERSION);
}

}  // namespace
