#pragma once
// What the command-line tool's file-to-file suites share: CliTest, a folder
// of small pictures the real program is run in as a user would from a
// shell, and the program started in the background on pictures large enough
// that writing their output takes a while.
#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace clitest {

namespace fs = std::filesystem;
using filecheck::RandomRgba;
using filecheck::TempDir;
using tooltest::RunResult;
using tooltest::ToolProgram;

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

// Two pictures large enough that writing their output takes a while.
inline void WriteSlowPair(const std::string& path1, const std::string& path2) {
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
inline pid_t Spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions = nullptr) {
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

}  // namespace clitest
