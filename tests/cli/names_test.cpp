// The command-line tool's file names as users have them: typed in Japanese,
// with spaces, absolute, and on POSIX in whatever encoding the bytes are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;
using namespace filecheck;
using tooltest::ShellQuote;

namespace {

using clitest::CliTest;
using tooltest::RunResult;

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

}  // namespace
