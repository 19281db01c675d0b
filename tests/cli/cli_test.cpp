// The command-line tool, file to file: each case runs the real program, as a
// user would from a shell, and reads what it wrote back with libpng. Here
// the file made from two pictures, the failures that write nothing and say
// why, an existing output, and --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "generated/version.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/bad_pictures.h"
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

// Options come before, between and after the two pictures, and a negative gamma is accepted. The
// recorded value 4294917296 is 2^32 - 50000: gamma -0.5 scaled by 100000 to -50000 and read back
// as an unsigned 32-bit number.
TEST_F(CliTest, CreatesThePngWithTheGivenParameters) {
    const RunResult run = Run("--fade2 -1 dark.png --gamma=-0.5 bright.png -o out.png --shift 0 --fade1 0");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("out.png"), std::string::npos);
    // A plain run prints exactly one line, and that line names the output.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 4294917296u);
    const auto dark = testsupport::ReadPngRaw(dir_ / "dark.png").rgba,
               bright = testsupport::ReadPngRaw(dir_ / "bright.png").rgba;
    // The parameters were given out of order on the command line, yet the composition is checked
    // against them with gamma -0.5 and fade2 -1 in place.
    ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, {-0.5, 0, -1, 0});
    // With -q the same run prints nothing at all to standard output.
    EXPECT_EQ(Run("-q dark.png bright.png -o quiet.png").out, "");
}

// Each case must exit with its code, print one line on standard error containing its message, and
// leave no out.png behind.
TEST_F(CliTest, FailuresExplainThemselvesAndWriteNothing) {
    // A hard link, a symbolic link and a relative path through sub all reach dark.png, so the
    // same-file and is-one-of-the-pictures checks must compare the files themselves, not their
    // names.
    fs::create_hard_link(dir_ / "dark.png", dir_ / "hard.png");
    fs::create_symlink(dir_ / "dark.png", dir_ / "link.png");
    fs::create_directories(dir_ / "sub");
    // Files that only look like pictures, named in the table below.
    ASSERT_FALSE(testsupport::WriteBadPictures(dir_.path(), dir_ / "dark.png").empty());
    // The pixel limit depends on the build, so the expected message is built from the tool's own
    // rule rather than from a fixed number.
    const std::int64_t maxPixels = tooltest::MaxPixelsOf(tooltest::RuleOfToolUnderTest());
    const std::string tooLarge = "larger than this program handles (at most " + std::to_string(maxPixels) + " pixels)";
    // Exit code 1 marks a failure with a named file or output; 2 marks a bad command line (a
    // malformed value, a missing operand, an unknown or conflicting option).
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
    // Taken before the --force cases that aim the output at dark.png through another name, so the
    // check after the loop can show those runs never overwrote it.
    const std::string darkBefore = ReadFileBytes<std::string>(dir_ / "dark.png");
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
        // Only out.png is checked here; cases that name another output are covered by the checks
        // after the loop.
        EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.args;
    }
    // Compares the whole byte content with the copy taken before the loop.
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "dark.png"), darkBefore);
    // Any file still carrying the temporary-name marker, in any subfolder, would mean a failed run
    // left a partial write behind.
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
    // The fixture folder shared with formats_test.cpp.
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
    // Each fixture gets the name a user would see, and a second copy called just "second", which
    // has no extension and so can only be recognised by its content.
    for (const auto& c : cases) {
        fs::copy_file(formats / c.fixture, dir_ / c.copy);
        fs::copy_file(formats / c.fixture, dir_ / "second");
        const RunResult run = Run(ShellQuote(c.copy) + " second -o out.png");
        // The AVIF row never reaches this branch, which is why its message is empty; on Linux, and
        // for AVIF under Wine, every row must succeed.
        if (tooltest::UnderWine() && !c.readByBoth) {
            EXPECT_EQ(run.exitCode, 1) << c.copy;
            EXPECT_NE(run.err.find(std::string("duoglint: ") + c.named +
                                   ", which this program cannot read here; save it as JPEG or PNG first"),
                      std::string::npos)
                << run.err;
            // The refusal is a single line, like every other failure message.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << c.copy << "\n" << run.err;
        }
        // copy_file fails when its target already exists, and a leftover out.png would trigger the
        // existing-output refusal, so both files are removed before the next row.
        fs::remove(dir_ / "second");
        fs::remove(dir_ / "out.png");
    }
    // Named like HEIF but holding text: the run must give the general cannot-open message.
    std::ofstream(dir_ / "words.heic") << "not a picture";
    const RunResult text = Run("words.heic bright.png -o out.png");
    EXPECT_NE(text.err.find("duoglint: cannot open 'words.heic' as a picture"), std::string::npos) << text.err;
}

// An output that already exists is refused unless --force is given, and the refusal mentions
// --force.
TEST_F(CliTest, ExistingOutputNeedsForce) {
    std::ofstream(dir_ / "out.png") << "old";
    const RunResult refused = Run("dark.png bright.png -o out.png");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    // The refused run left the old three bytes untouched.
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "out.png"), "old");
    EXPECT_EQ(Run("dark.png bright.png -o out.png --force").exitCode, 0);
    // With --force the file is replaced by a real picture, recording 2300, the value a run without
    // --gamma writes.
    EXPECT_EQ(GamaValue(dir_ / "out.png"), 2300u);
}

// The help text must mention --gamma, --preview-honoured and the formula s^(1/G), and exit with 0.
TEST_F(CliTest, HelpAndVersion) {
    const RunResult help = Run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--gamma"), std::string::npos);
    EXPECT_NE(help.out.find("--preview-honoured"), std::string::npos);
    EXPECT_NE(help.out.find("s^(1/G)"), std::string::npos);
    // The version line must match the string generated at build time.
    const RunResult version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    // The line ends as the platform's console ends lines.
    EXPECT_EQ(version.out.substr(0, version.out.find_last_not_of("\r\n") + 1), "duoglint " DUOGLINT_VERSION);
}

}  // namespace
