// The framework's application object and process entry: in this process,
// and as a real process started through its wWinMain.
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/handles.h"
#include "framework/strings.h"
#include "tests/support/temp_folder.h"

namespace {

// Records the order of the three overrides and what RunDialogApp passed to them; the two
// constructor answers choose which path RunDialogApp takes.
class RecordingApp : public plinth::DialogApp {
public:
    RecordingApp(bool initAnswer, bool runAnswer) : initAnswer_(initAnswer), runAnswer_(runAnswer) {}
    std::vector<std::string> calls;
    HINSTANCE instanceSeenByInit = nullptr;
    size_t tokensSeen = 0;
    int showSeen = -1;

    bool InitInstance() override {
        calls.push_back("InitInstance");
        // Reading Instance() here shows the handle is already stored when InitInstance runs.
        instanceSeenByInit = Instance();
        return initAnswer_;
    }
    bool Run(plinth::CommandLine* commandLine, int showCommand) override {
        calls.push_back("Run");
        // Only the count is kept; it is compared later with a fresh parse of the process command
        // line.
        tokensSeen = commandLine->tokens.size();
        showSeen = showCommand;
        return runAnswer_;
    }
    void ExitInstance() override { calls.push_back("ExitInstance"); }

private:
    bool initAnswer_;
    bool runAnswer_;
};

TEST(DialogAppTest, EntryRunsTheApplicationCallsInOrder) {
    struct Case {
        bool initAnswer;
        bool runAnswer;
        int exitCode;
        std::vector<std::string> calls;
    };
    // Run's answer becomes exit code 1 or 0. When InitInstance refuses, neither Run nor
    // ExitInstance is called and the exit code is 0.
    const Case kCases[] = {
        {true, true, 1, {"InitInstance", "Run", "ExitInstance"}},
        {true, false, 0, {"InitInstance", "Run", "ExitInstance"}},
        {false, true, 0, {"InitInstance"}},
    };
    // An arbitrary handle value, used only to compare identity with what InitInstance sees.
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x12340000);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "init " << c.initAnswer << ", run " << c.runAnswer);
        RecordingApp app(c.initAnswer, c.runAnswer);
        EXPECT_EQ(plinth::RunDialogApp(app, instance, SW_SHOWMAXIMIZED), c.exitCode);
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(app.instanceSeenByInit, instance);
        // When init refused, Run never ran, so showSeen and tokensSeen keep their initial values
        // and are not checked.
        if (c.initAnswer) {
            EXPECT_EQ(app.showSeen, SW_SHOWMAXIMIZED);
            // The process command line, program path included, was parsed.
            EXPECT_EQ(app.tokensSeen, plinth::ParseCommandLine().tokens.size());
        }
    }
}

// framework_entry_probe.exe, built beside this suite, started with
// `arguments`; its exit code, or 0xDEAD when it did not start or end.
DWORD RunProbe(const std::wstring& arguments) {
    // 32768 wide characters is the longest extended-length Windows path, so the module name is not
    // cut short.
    std::vector<wchar_t> own(32768, L'\0');
    GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    const std::wstring self(own.data());
    // Keeps everything up to and including the last backslash, which is this suite's folder, and
    // appends the probe's name.
    const std::wstring probe = self.substr(0, self.find_last_of(L'\\') + 1) + L"framework_entry_probe.exe";
    // Quoting the probe path keeps a folder with spaces in one token. CreateProcessW may write
    // into the command line, so a mutable buffer is passed.
    std::wstring line = L"\"" + probe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        ADD_FAILURE() << "the probe did not start, error " << GetLastError();
        return 0xDEAD;
    }
    // Both process handles are closed on every return path.
    const plinth::UniqueKernelHandle process(started.hProcess);
    const plinth::UniqueKernelHandle thread(started.hThread);
    DWORD exitCode = 0xDEAD;
    // Its end is the sign; the limit is only for a probe that hangs.
    constexpr DWORD kLimitMs = 120000;
    if (WaitForSingleObject(process.get(), kLimitMs) == WAIT_OBJECT_0) {
        // Replaces 0xDEAD with the probe's real exit code.
        GetExitCodeProcess(process.get(), &exitCode);
    } else {
        // The hung probe is killed so that it does not outlive the suite.
        TerminateProcess(process.get(), 0xDEAD);
        ADD_FAILURE() << "the probe did not end in " << kLimitMs / 1000 << " s";
    }
    return exitCode;
}

TEST(DialogAppTest, ProcessExitCodeComesFromTheApplication) {
    struct Case {
        const wchar_t* arguments;
        DWORD exitCode;
    };
    // Plain arguments and file names give 1; /fail and /refuse give 0.
    const Case kCases[] = {
        {L"", 1},
        {L"a.png b.png", 1},
        {L"/fail", 0},
        // 3 or 4 would mean Run or ExitInstance ran after a refusal.
        {L"/refuse", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "arguments " << testing::PrintToString(std::wstring(c.arguments)));
        EXPECT_EQ(RunProbe(c.arguments), c.exitCode);
    }
}

// What the probe wrote: one UTF-8 line per token.
std::vector<std::string> ReadLines(const std::wstring& path) {
    // Binary mode returns the UTF-8 bytes unchanged.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(DialogAppTest, RunIsHandedTheProcessCommandLine) {
    const testsupport::TempFolder folder;
    const std::wstring record = folder / std::wstring(L"tokens.txt");
    // The expected first token: the option as the probe sees it once its quotes are removed, in
    // UTF-8.
    const std::string recordOption = "/tokens=" + plinth::misc::ToUtf8(record);
    struct Case {
        std::wstring arguments;
        std::vector<std::string> tokens;  // everything after the probe's own path
    };
    // Quotes around the option keep a record path with spaces in one token. The other cases check
    // a non-ASCII name, doubled spaces, a literal -- and a quoted part in the middle of a token.
    const Case kCases[] = {
        {L"\"/tokens=" + record + L"\"", {recordOption}},
        {L"\"/tokens=" + record + L"\" \"写真 1.png\"  -x -- b.png", {recordOption, "写真 1.png", "-x", "--", "b.png"}},
        {L"\"/tokens=" + record + L"\" -q name=\"a b\"", {recordOption, "-q", "name=a b"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Removes the previous case's record, so a probe that writes nothing yields an empty list
        // instead of stale lines.
        DeleteFileW(record.c_str());
        EXPECT_EQ(RunProbe(c.arguments), 1u);
        EXPECT_EQ(ReadLines(record), c.tokens);
    }
}

}  // namespace
