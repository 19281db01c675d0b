// The command-line tool's progress: on a terminal, long work shows what is
// going on and clears the line when done; quiet or quick work, and work
// whose standard error is no terminal, show nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/tool_under_test.h"

namespace {

using clitest::CliTest;
using clitest::Spawn;
using clitest::WriteSlowPair;
using tooltest::RunResult;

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

}  // namespace
