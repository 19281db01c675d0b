// How the command-line tool writes its output: whole or not at all. A file
// that cannot grow, a full or read-only disk and a kill in the middle leave
// the previous output as it was, and a private file stays private while it
// is replaced.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using tooltest::ShellQuote;
using tooltest::ToolCommand;

namespace {

using clitest::CliTest;
using clitest::Spawn;
using clitest::WriteSlowPair;
using tooltest::RunResult;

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

}  // namespace
