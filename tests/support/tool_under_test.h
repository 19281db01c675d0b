#pragma once
// The command-line tool the file-to-file suites run: this build's duoglint,
// or the program DUOGLINT_TOOL names (a Windows build, with
// DUOGLINT_TOOL_RUNNER set to the Wine wrapper), so both image services
// are run through one table of cases.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_bytes.h"

namespace tooltest {

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ToolProgram() {
    const char* tool = std::getenv("DUOGLINT_TOOL");
    return tool != nullptr && *tool != '\0' ? tool : DUOGLINT_CLI;
}

// The tool, run through its runner when it has one, quoted for the shell.
inline std::string ToolCommand() {
    const char* runner = std::getenv("DUOGLINT_TOOL_RUNNER");
    const std::string program = ShellQuote(ToolProgram());
    return runner != nullptr && *runner != '\0' ? ShellQuote(runner) + " " + program : program;
}

// The build tree the tool comes from: "native", or the Windows tree
// DUOGLINT_TOOL_TREE names along with DUOGLINT_TOOL.
inline std::string ToolTree() {
    const char* tree = std::getenv("DUOGLINT_TOOL_TREE");
    return tree != nullptr && *tree != '\0' ? tree : "native";
}

// True when the tool runs under Wine, whose GDI+ is not Windows' in every respect.
// The rule a build of the tool applies to every picture: 2^29 pixels in a
// 64-bit build, one fewer under GDI+ (which counts a bitmap's bytes in an
// INT), 2^27 in a 32-bit one.
enum class Rule { Linux64, Gdiplus64, ThirtyTwoBit };

inline Rule RuleOfToolUnderTest() {
    const std::string tree = ToolTree();
    if (tree == "win32") return Rule::ThirtyTwoBit;
    if (tree == "win64") return Rule::Gdiplus64;
    return Rule::Linux64;
}

inline std::int64_t MaxPixelsOf(Rule rule) {
    switch (rule) {
    case Rule::Linux64: return 536870912;
    case Rule::Gdiplus64: return 536870911;
    case Rule::ThirtyTwoBit: return 134217728;
    }
    return 0;
}

inline bool UnderWine() {
    const char* runner = std::getenv("DUOGLINT_TOOL_RUNNER");
    return runner != nullptr && *runner != '\0';
}

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs the tool in `folder` with `args` as a shell would split them, and
// collects what it printed on each stream.
inline RunResult RunIn(const std::filesystem::path& folder, const std::string& args) {
    const std::filesystem::path out = folder / ".out", err = folder / ".err";
    const std::string command = "cd " + ShellQuote(folder.string()) + " && " + ToolCommand() + " " + args + " >" +
                                ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::ReadFileBytes<std::string>(out);
    result.err = testsupport::ReadFileBytes<std::string>(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

}  // namespace tooltest
