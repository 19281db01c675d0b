// Duoglint.exe as its own process (app/main.cpp, app/duoglint_app.cpp): the
// file arguments preset the slots, and every way out ends the process with 1.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "framework/handles.h"
#include "resources/resource.h"
#include "tests/support/app_test_support.h"

namespace {

using namespace std::chrono_literals;
using apptest::HasPreview;
using apptest::kDefaultFields;
using apptest::kTemplateText;
using apptest::ProgramPath;
using apptest::ReadFields;
using testsupport::TextOf;

// A started Duoglint.exe; ended by force only if a test left it running.
class Program {
public:
    // The program path is always quoted. An argument is quoted only when it contains a space, so
    // {L"-q", L"my file.png"} becomes "<path>" -q "my file.png", and night.png passes as typed.
    Program(const std::vector<std::wstring>& arguments, const std::wstring& folder) {
        std::wstring line = L"\"" + ProgramPath() + L"\"";
        for (const std::wstring& argument : arguments) {
            line += argument.find(L' ') == std::wstring::npos ? L" " + argument : L" \"" + argument + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        // CreateProcessW may write into the command-line buffer, which is why line.data() is
        // passed rather than a const string. The child's working folder is `folder`, so relative
        // arguments resolve there. On failure process_ stays empty and Started() reports false.
        if (CreateProcessW(ProgramPath().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                           &startup, &started)) {
            process_.reset(started.hProcess);
            thread_.reset(started.hThread);
            processId_ = started.dwProcessId;
        }
    }
    ~Program() {
        // A zero-timeout wait returns WAIT_TIMEOUT only while the process still runs, so an ended
        // program is left alone. A running one is ended with code 99.
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
    }
    bool Started() const { return static_cast<bool>(process_); }
    DWORD ProcessId() const { return processId_; }

    // The program's main dialog once it shows, or null when it does not.
    HWND WaitForWindow() {
        const auto started = std::chrono::steady_clock::now();
        // The loop polls until kPatience has passed, each round searching the process's dialogs
        // for one titled exactly kAppTitle.
        while (std::chrono::steady_clock::now() < started + testsupport::kPatience) {
            HWND found = testsupport::FindProcessDialog(processId_, [](HWND window) {
                // The title as the system keeps it: no message to a program
                // that may be busy starting.
                wchar_t title[64] = {};
                // GetWindowTextW copies at most 63 characters plus the terminator into the
                // 64-character buffer.
                GetWindowTextW(window, title, 64);
                return std::wstring(title) == duoglint::kAppTitle;
            });
            if (found != nullptr) return found;
            // The 100 ms wait on the process handle doubles as the poll interval. If the program
            // has already exited, the wait returns at once and null comes back without using up
            // the patience.
            if (WaitForSingleObject(process_.get(), 100) != WAIT_TIMEOUT) return nullptr;
        }
        std::fprintf(stderr, "no window after waiting %lld s\n", static_cast<long long>(testsupport::kPatience.count()));
        return nullptr;
    }
    // Another dialog of the program (a message box), or null when none came.
    HWND WaitForOtherDialog(HWND main) {
        const auto started = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < started + testsupport::kPatience) {
            // Sleeping 50 ms comes before each search. Any dialog of the process other than `main`
            // counts as the message box.
            std::this_thread::sleep_for(50ms);
            HWND found = testsupport::FindProcessDialog(processId_, [main](HWND window) { return window != main; });
            if (found != nullptr) return found;
        }
        std::fprintf(stderr, "no message after waiting %lld s\n", static_cast<long long>(testsupport::kPatience.count()));
        return nullptr;
    }
    // The exit code, or -1 when the program is still running after a while.
    long WaitForExit() {
        // Any result other than WAIT_OBJECT_0 returns -1, whether a timeout or a failed wait.
        const DWORD limit = static_cast<DWORD>(std::chrono::milliseconds(testsupport::kPatience).count());
        if (WaitForSingleObject(process_.get(), limit) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "still running after %lu ms\n", static_cast<unsigned long>(limit));
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return static_cast<long>(code);
    }

private:
    plinth::UniqueKernelHandle process_;
    plinth::UniqueKernelHandle thread_;
    DWORD processId_ = 0;
};

// These are the four ways of closing the dialog that the cases cycle through.
enum class Ending { Escape, EnterInField, QuitButton, CloseBox };

// Every ending is posted, so the call returns without waiting for the dialog to handle it. Only
// the focus move in EnterInField is sent.
void EndAsAPersonWould(HWND dialog, Ending ending) {
    HWND gamma = GetDlgItem(dialog, IDC_GAMMA);
    switch (ending) {
    case Ending::Escape: PostMessageW(gamma, WM_KEYDOWN, VK_ESCAPE, 0x00010001); break;
    case Ending::EnterInField:
        // The dialog manager's way of moving the focus, then Enter there.
        testsupport::Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(gamma), TRUE);
        PostMessageW(gamma, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        break;
    // IDCANCEL is the Quit button; the template lists id 2 as 終了(&Q).
    case Ending::QuitButton: PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); break;
    // SC_CLOSE is what the title bar's close box sends.
    case Ending::CloseBox: PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
}

// Each case starts the program in the sources folder and checks the two slot texts and previews,
// the default field texts and the fixed-size frame. It then ends the program its own way and
// expects exit code 1. The cases show that a third argument is ignored and that -q takes no slot.
// A file that is not an image keeps its name in the slot but gets no preview.
TEST(ProgramTest, FileArgumentsPresetTheSlotsAndEveryWayOutExitsWithOne) {
    const apptest::Sources sources;
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::wstring slot1, slot2;
        bool preview1, preview2;
        Ending ending;
    };
    // Relative paths, resolved in the program's working folder, stay as typed.
    const Case kCases[] = {
        {"no file", {}, kTemplateText, kTemplateText, false, false, Ending::Escape},
        {"one file", {L"night.png"}, L"night.png", kTemplateText, true, false, Ending::EnterInField},
        {"two files", {L"night.png", L"day.png"}, L"night.png", L"day.png", true, true, Ending::QuitButton},
        {"three files",
         {L"night.png", L"day.png", L"notes.txt"},
         L"night.png",
         L"day.png",
         true,
         true,
         Ending::CloseBox},
        {"an option among them",
         {L"-q", L"day.png", sources.dark},
         L"day.png",
         sources.dark,
         true,
         true,
         Ending::Escape},
        {"not an image", {L"notes.txt", L"absent.png"}, L"notes.txt", L"absent.png", false, false, Ending::QuitButton},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // With the sources folder as the working folder, relative names such as night.png resolve
        // there.
        Program program(c.arguments, sources.folder.path().wstring());
        // A failed start or a missing window ends the whole test, not just this case.
        ASSERT_TRUE(program.Started());
        HWND dialog = program.WaitForWindow();
        ASSERT_NE(dialog, nullptr);
        HWND slot1 = GetDlgItem(dialog, IDC_SOURCE1);
        HWND slot2 = GetDlgItem(dialog, IDC_SOURCE2);
        EXPECT_EQ(TextOf(slot1), c.slot1);
        EXPECT_EQ(TextOf(slot2), c.slot2);
        EXPECT_EQ(HasPreview(slot1), c.preview1);
        EXPECT_EQ(HasPreview(slot2), c.preview2);
        EXPECT_EQ(ReadFields(dialog), kDefaultFields);
        // The dialog must have no minimize box, no maximize box and no sizing frame.
        EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
        EndAsAPersonWould(dialog, c.ending);
        EXPECT_EQ(program.WaitForExit(), 1);
    }
}

// Each hostile file goes into slot 1, with the bright source in slot 2. Create must raise a
// warning box with that file's text, and afterwards the dialog still shows default fields and
// exits with 1 on Escape.
TEST(ProgramTest, HostileFilesOnTheCommandLineGiveAWarningNotACrash) {
    const apptest::Sources sources;
    for (const apptest::HostileFile& hostile : apptest::MakeHostileFiles(sources)) {
        SCOPED_TRACE(hostile.name);
        Program program({hostile.path, sources.bright}, sources.folder.path().wstring());
        ASSERT_TRUE(program.Started());
        HWND dialog = program.WaitForWindow();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SOURCE1)), hostile.path);
        EXPECT_FALSE(HasPreview(GetDlgItem(dialog, IDC_SOURCE1)));
        EXPECT_TRUE(HasPreview(GetDlgItem(dialog, IDC_SOURCE2)));

        // Posting the click returns at once, leaving the test free to look for the box the program
        // raises.
        PostMessageW(GetDlgItem(dialog, IDC_CREATE), BM_CLICK, 0, 0);
        HWND box = program.WaitForOtherDialog(dialog);
        const testsupport::SeenBox seen = testsupport::ReadMessageBox(box);
        EXPECT_EQ(seen.text, hostile.warning);
        // (Icon handles are the other process's own, so the icon is not compared.)
        EXPECT_EQ(seen.caption, duoglint::kAppTitle);
        // IDOK is posted only when a box was found.
        if (box != nullptr) PostMessageW(box, WM_COMMAND, IDOK, 0);

        // Still the program's own dialog, answering and closing as usual.
        EXPECT_EQ(ReadFields(dialog), kDefaultFields);
        EndAsAPersonWould(dialog, Ending::Escape);
        EXPECT_EQ(program.WaitForExit(), 1);
    }
}

}  // namespace
