// The command-line tool's output to "-", standard output: the PNG alone,
// byte for byte what -o writes to a file, with every message on standard
// error; refused when standard output is one of the pictures or a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/cli/targets_fixture.h"
#include "tests/support/tool_under_test.h"

namespace {

namespace fs = std::filesystem;
using clitest::CliTargetTest;
using clitest::Text;
using tooltest::RunResult;
using tooltest::ShellQuote;

// "-" is standard output: the PNG alone goes there, byte for byte what -o
// writes to a file, and every message goes to standard error.
TEST_F(CliTargetTest, DashWritesThePngToStandardOutput) {
    const struct {
        const char* args;
        const char* same;  // the same written to `file`
        const char* file;
    } cases[] = {
        {"-o -", "-o reference.png", "reference.png"},
        {"--preview-ignored -", "--preview-ignored ignored.png", "ignored.png"},
        {"-o - --max-bytes 100K", "-o budget.png --max-bytes 100K", "budget.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Through a pipe, as `duoglint ... -o - | next-program` does.
        const std::string command = "cd " + ShellQuote(dir_.path().string()) + " && { " + tooltest::ToolCommand() +
                                    " dark.png bright.png " + c.args + " 2>.err; echo $? >.code; } | cat >piped.png";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(Text(Path(".code")), "0\n") << Text(Path(".err"));
        EXPECT_NE(Text(Path(".err")).find("standard output"), std::string::npos) << Text(Path(".err"));
        ASSERT_EQ(Run(std::string(c.same) + " --force").exitCode, 0);
        EXPECT_TRUE(Text(Path("piped.png")) == Text(Path(c.file)));
        EXPECT_FALSE(fs::exists(Path("-")));
    }
    const struct {
        const char* args;
        const char* message;
    } refused[] = {
        {"-o - --preview-honoured -", "standard output is named for two outputs"},
    };
    for (const auto& c : refused) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Standard output opened by the shell on a picture (>> DARK): writing would
// destroy it before it is read.
TEST_F(CliTargetTest, DashRefusesAPictureAsStandardOutput) {
    // Wine cannot tell which file a standard output inherited from a Unix
    // shell is (GetFileInformationByHandle fails on it); Windows can, for a
    // redirection made by cmd.exe or PowerShell. Not run on Windows here.
    if (tooltest::UnderWine()) GTEST_SKIP() << "Wine cannot identify an inherited standard output";
    const std::string dark = Text(Path("dark.png"));
    const std::string append = "cd " + ShellQuote(dir_.path().string()) + " && " + tooltest::ToolCommand() +
                               " dark.png bright.png -o - >>dark.png 2>.err";
    EXPECT_NE(std::system(append.c_str()), 0);
    EXPECT_NE(Text(Path(".err")).find("standard output is one of the pictures"), std::string::npos);
    EXPECT_TRUE(Text(Path("dark.png")) == dark);
}

// A PNG is no use on a terminal and can upset it: refused as a usage error,
// with nothing drawn there.
TEST_F(CliTargetTest, DashRefusesATerminal) {
    // Wine turns a Unix terminal into a console of its own; the Windows
    // build's test is GetConsoleMode on standard output, which is what a
    // Windows console answers and what NUL does not.
    if (tooltest::UnderWine()) GTEST_SKIP() << "a terminal under Wine is Wine's console, not ours";
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, ::ptsname(terminal), O_RDWR | O_NOCTTY, 0);
    const std::string err = Path("err.txt");
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = tooltest::ToolProgram(), dark = Path("dark.png"), bright = Path("bright.png");
    const char* argv[] = {program.c_str(), dark.c_str(), bright.c_str(), "-o", "-", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(Text(err).find("terminal"), std::string::npos) << Text(err);
    // Once the tool has gone, the terminal only reports its hang-up (an
    // error on reading), unless something was written to it.
    pollfd ready{terminal, POLLIN, 0};
    char drawn[64];
    const ssize_t got = ::poll(&ready, 1, 200) > 0 ? ::read(terminal, drawn, sizeof drawn) : 0;
    EXPECT_LE(got, 0) << "something was drawn on the terminal";
    ::close(terminal);
}

}  // namespace
