#pragma once
// What the suites of the command-line tool's targets share: CliTargetTest,
// a folder with a pair of pictures and the PNG the tool makes of them, which
// every case expects wherever its output went.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_under_test.h"

namespace clitest {

namespace fs = std::filesystem;
using tooltest::RunResult;

inline std::string Text(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class CliTargetTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tooltest::ToolProgram())) << tooltest::ToolProgram() << " is not built";
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "dark.png", 6, 4, filecheck::RandomRgba(6, 4, 7)));
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "bright.png", 6, 4, filecheck::RandomRgba(6, 4, 8)));
        ASSERT_EQ(Run("-o reference.png").exitCode, 0);
        png_ = Text(dir_.path() / "reference.png");
        ASSERT_EQ(png_.compare(1, 3, "PNG"), 0);
    }

    RunResult Run(const std::string& args) { return tooltest::RunIn(dir_.path(), "dark.png bright.png " + args); }

    fs::path Path(const char* name) const { return dir_.path() / name; }

    testsupport::TempFolder dir_;
    std::string png_;  // what every case writes
};

}  // namespace clitest
