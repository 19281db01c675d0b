// The Win32 layer of plinth on the real API (under Wine, with a display).
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <commctrl.h>
#include <commdlg.h>
#include <cderr.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/control.h"
#include "framework/dialog.h"
#include "framework/drop_files.h"
#include "framework/file_dialog.h"
#include "framework/gdiplus_session.h"
#include "framework/command_line.h"
#include "framework/strings.h"
#include "support/temp_folder.h"
#include "framework_test_resources.h"

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// A dialog that records every handler call.

constexpr UINT kRunScript = WM_APP + 1;
// Timer id for the watchdog that OnInitDialog starts and EndStuckDialog kills.
constexpr UINT_PTR kWatchdogTimer = 0x5EED;
// What DoModal returns when the watchdog ended the dialog. It is negative, so it cannot be
// mistaken for IDOK, IDCANCEL or kEndedByScript.
constexpr INT_PTR kTimedOut = -7;
// The result a script hands to EndDialog when it ends the dialog itself. It differs from IDOK (1)
// and IDCANCEL (2), so the test can tell who ended the dialog.
constexpr INT_PTR kEndedByScript = 42;

// One handler invocation as Record saw it. OnCtlColor and OnDropFiles store their handles cast
// into wParam and lParam, so a single shape fits every handler.
struct Call {
    std::string handler;
    UINT message;  // only for OnMessage
    WPARAM wParam;
    LPARAM lParam;
};

// A modal test must never hang the suite: the dialog ends itself after a
// few seconds even when its object has been detached.
void CALLBACK EndStuckDialog(HWND window, UINT, UINT_PTR, DWORD) {
    // The timer is killed first so the callback runs once. EndDialog works on the window alone, so
    // it still ends a dialog whose object no longer answers messages.
    KillTimer(window, kWatchdogTimer);
    EndDialog(window, kTimedOut);
}

// A dialog built from IDD_TEST_DIALOG. Every override goes through Record, so each dispatch is
// logged, and an entry in answers can replace the base-class default.
class TestDialog : public plinth::Dialog {
public:
    // The template is in the test executable's own resources, hence the module handle of the
    // running program.
    TestDialog() : Dialog(IDD_TEST_DIALOG, GetModuleHandleW(nullptr)) {}

    std::vector<Call> calls;
    // A handler listed here answers this value instead of running the default.
    std::map<std::string, INT_PTR> answers;
    // Runs once the modal loop is going, from a posted message.
    std::function<void(TestDialog&, HWND)> script;
    // Called with the raw drop handle before Record, so a test can read the files while the drop
    // is still live.
    std::function<void(HDROP)> onDrop;

    // A linear search that is true when any recorded call used that handler name, whatever its
    // message or parameters.
    bool Called(const std::string& handler) const {
        for (const Call& call : calls) {
            if (call.handler == handler) return true;
        }
        return false;
    }
    // Exposes the base class's modeless_ flag. Tests expect 1 after Create and 0 after DoModal.
    int modeless() const { return modeless_; }

    INT_PTR OnInitDialog(WPARAM wParam, LPARAM lParam) override {
        // An 8000 ms watchdog, so a modal test that nobody ends still returns, with kTimedOut.
        SetTimer(window_, kWatchdogTimer, 8000, &EndStuckDialog);
        // Posted rather than run here, so the script runs only once the modal loop is pumping
        // messages and the dialog is fully set up.
        if (script) PostMessageW(window_, kRunScript, 0, 0);
        // The lambda keeps the base default reachable. Record runs it only when no answer is
        // listed for OnInitDialog.
        return Record("OnInitDialog", 0, wParam, lParam,
                      [&] { return Dialog::OnInitDialog(wParam, lParam); });
    }
    // Handlers that take no parameters record zeros, which the dispatch test expects for OnClose,
    // OnDestroy and OnPaint.
    INT_PTR OnClose() override { return Record("OnClose", 0, 0, 0, [&] { return Dialog::OnClose(); }); }
    INT_PTR OnDestroy() override {
        return Record("OnDestroy", 0, 0, 0, [&] { return Dialog::OnDestroy(); });
    }
    INT_PTR OnOK(WPARAM wParam, LPARAM lParam) override {
        return Record("OnOK", 0, wParam, lParam, [&] { return Dialog::OnOK(wParam, lParam); });
    }
    INT_PTR OnCancel(WPARAM wParam, LPARAM lParam) override {
        return Record("OnCancel", 0, wParam, lParam, [&] { return Dialog::OnCancel(wParam, lParam); });
    }
    // Reached only for commands the base class does not route to OnOK or OnCancel. Each recorded
    // call still shows the full wParam.
    INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override {
        return Record("OnCommand", 0, wParam, lParam, [&] { return Dialog::OnCommand(wParam, lParam); });
    }
    INT_PTR OnSysCommand(WPARAM wParam, LPARAM lParam) override {
        return Record("OnSysCommand", 0, wParam, lParam,
                      [&] { return Dialog::OnSysCommand(wParam, lParam); });
    }
    INT_PTR OnNotify(WPARAM wParam, LPARAM lParam) override {
        return Record("OnNotify", 0, wParam, lParam, [&] { return Dialog::OnNotify(wParam, lParam); });
    }
    INT_PTR OnPaint() override { return Record("OnPaint", 0, 0, 0, [&] { return Dialog::OnPaint(); }); }
    INT_PTR OnSize(WPARAM wParam, LPARAM lParam) override {
        return Record("OnSize", 0, wParam, lParam, [&] { return Dialog::OnSize(wParam, lParam); });
    }
    INT_PTR OnMove(WPARAM wParam, LPARAM lParam) override {
        return Record("OnMove", 0, wParam, lParam, [&] { return Dialog::OnMove(wParam, lParam); });
    }
    // Both handles are cast into the Call fields, so the record holds them like any other message.
    INT_PTR OnCtlColor(HDC deviceContext, HWND control) override {
        return Record("OnCtlColor", 0, reinterpret_cast<WPARAM>(deviceContext),
                      reinterpret_cast<LPARAM>(control),
                      [&] { return Dialog::OnCtlColor(deviceContext, control); });
    }
    INT_PTR OnDropFiles(HDROP drop) override {
        // Runs before Record, so onDrop sees the handle even when an answer replaces the default
        // handler.
        if (onDrop) onDrop(drop);
        return Record("OnDropFiles", 0, reinterpret_cast<WPARAM>(drop), 0,
                      [&] { return Dialog::OnDropFiles(drop); });
    }
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The script's own message is caught before Record, so it never shows in calls and needs
        // no answer. It is only posted when script is set, so calling script here without a check
        // holds.
        if (message == kRunScript) {
            script(*this, window_);
            // Reports the private message as handled.
            return 1;
        }
        return Record("OnMessage", message, wParam, lParam,
                      [&] { return Dialog::OnMessage(message, wParam, lParam); });
    }

private:
    // Records first and then looks up the answer. Answers are keyed by handler name, so one
    // "OnMessage" entry covers every message that falls through to OnMessage.
    INT_PTR Record(const char* handler, UINT message, WPARAM wParam, LPARAM lParam,
                   const std::function<INT_PTR()>& byDefault) {
        calls.push_back({handler, message, wParam, lParam});
        const auto answer = answers.find(handler);
        return answer != answers.end() ? answer->second : byDefault();
    }
};

// A modeless instance for tests that only send messages; the window is
// destroyed, and the quit message its default OnDestroy posts is taken off
// the queue, so later modal loops are not ended by it.
class ModelessDialog {
public:
    // Hidden unless painting matters: under Wine without a window manager,
    // showing and then destroying a window costs seconds.
    explicit ModelessDialog(TestDialog& dialog, bool show = false) : dialog_(dialog) {
        // Create makes the modeless window and returns it. The tests expect OnInitDialog to have
        // run by the time it returns.
        window_ = dialog_.Create();
        if (show) {
            // Only the painting test shows the window. UpdateWindow paints it at once rather than
            // leaving it to a later message loop.
            ShowWindow(window_, SW_SHOWNORMAL);
            UpdateWindow(window_);
        }
    }
    ~ModelessDialog() {
        // A test may already have destroyed the window, so it is only destroyed when it still
        // exists.
        if (IsWindow(window_)) DestroyWindow(window_);
        MSG message;
        // Drains every WM_QUIT, not just one, so no later DoModal in the same thread sees a
        // leftover quit and ends early.
        while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    HWND window() const { return window_; }

private:
    // Held by reference, so the TestDialog must outlive this object.
    TestDialog& dialog_;
    HWND window_;
};

// ---------------------------------------------------------------------------
// Entry and application object.

class RecordingApp : public plinth::DialogApp {
public:
    // The answers are fixed per object, so one case in the table sets one path through
    // RunDialogApp.
    RecordingApp(bool initAnswer, bool runAnswer) : initAnswer_(initAnswer), runAnswer_(runAnswer) {}
    std::vector<std::string> calls;
    // Sentinel starting values make it visible when a call never happened; for example, showSeen
    // stays -1 if Run is skipped.
    HINSTANCE instanceSeenByInit = nullptr;
    plinth::CommandLine* commandLineSeen = nullptr;
    size_t tokensSeen = 0;
    int showSeen = -1;

    bool InitInstance() override {
        calls.push_back("InitInstance");
        // Read inside InitInstance to show that the entry stored the instance before making the
        // first application call.
        instanceSeenByInit = Instance();
        return initAnswer_;
    }
    bool Run(plinth::CommandLine* commandLine, int showCommand) override {
        calls.push_back("Run");
        commandLineSeen = commandLine;
        // The token count is copied at the time of the call, so the check does not depend on the
        // command line object after Run returns.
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
    // The exit code is 1 only when both InitInstance and Run answer true. A refused InitInstance
    // skips both Run and ExitInstance.
    const Case kCases[] = {
        {true, true, 1, {"InitInstance", "Run", "ExitInstance"}},
        {true, false, 0, {"InitInstance", "Run", "ExitInstance"}},
        {false, true, 0, {"InitInstance"}},
    };
    // This handle is only compared, never used as a module, so any distinctive value shows it was
    // passed through unchanged to Instance().
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x12340000);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "init " << c.initAnswer << ", run " << c.runAnswer);
        RecordingApp app(c.initAnswer, c.runAnswer);
        EXPECT_EQ(plinth::RunDialogApp(app, instance, SW_SHOWMAXIMIZED), c.exitCode);
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(app.instanceSeenByInit, instance);
        // Run is not called after a refusal, so showSeen and tokensSeen keep their sentinels then
        // and are not checked.
        if (c.initAnswer) {
            EXPECT_EQ(app.showSeen, SW_SHOWMAXIMIZED);
            // The process command line, program path included, was parsed.
            EXPECT_EQ(app.tokensSeen, plinth::ParseCommandLine().tokens.size());
        }
    }
}

std::wstring ProbePath() {
    // The buffer is sized for the longest extended-length path, so the module path is not
    // truncated.
    std::vector<wchar_t> path(32768, L'\0');
    GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring own(path.data());
    // The probe sits next to the test executable. If the path had no backslash, npos + 1 wraps to
    // 0 and the bare probe name is used.
    return own.substr(0, own.find_last_of(L'\\') + 1) + L"framework_entry_probe.exe";
}

DWORD RunProbe(const std::wstring& arguments) {
    // The program path is quoted so that spaces in the folder do not split it into tokens.
    std::wstring line = L"\"" + ProbePath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line buffer, which is why a mutable string's data
    // is passed.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "the probe did not start, error " << GetLastError();
        // 0xDEAD is a value no case expects, so a probe that fails to start also fails the
        // comparison.
        return 0xDEAD;
    }
    DWORD exitCode = 0xDEAD;
    // Waits up to 30 s. A probe that has not ended by then is terminated, so no stray process
    // outlives the test.
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        TerminateProcess(process.hProcess, 0xDEAD);
        ADD_FAILURE() << "the probe did not end";
    }
    // Both handles that CreateProcessW returned are closed on every path that reached this point.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

TEST(DialogAppTest, ProcessExitCodeComesFromTheApplication) {
    struct Case {
        const wchar_t* arguments;
        DWORD exitCode;
    };
    // With no option the probe's Run answers true, giving 1. /fail gives 0 from Run, and /refuse
    // gives 0 from InitInstance, without the probe's 3 or 4 guard exits.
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
    // Opened in binary mode, so bytes come back as written, and std::getline splits only on '\n'.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(DialogAppTest, RunIsHandedTheProcessCommandLine) {
    const testsupport::TempFolder folder;
    const std::wstring record = folder / std::wstring(L"tokens.txt");
    // The first token as the probe should echo it back, converted to UTF-8 like every line the
    // probe writes.
    const std::string recordOption = "/tokens=" + plinth::misc::ToUtf8(record);
    struct Case {
        std::wstring arguments;
        std::vector<std::string> tokens;  // everything after the probe's own path
    };
    // The cases cover quoting rules: a quoted name with a space stays one token, a double space
    // yields no empty token, and quotes inside name="a b" are removed to give "name=a b".
    const Case kCases[] = {
        {L"\"/tokens=" + record + L"\"", {recordOption}},
        {L"\"/tokens=" + record + L"\" \"写真 1.png\"  -x -- b.png",
         {recordOption, "写真 1.png", "-x", "--", "b.png"}},
        {L"\"/tokens=" + record + L"\" -q name=\"a b\"", {recordOption, "-q", "name=a b"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // The record is removed before each run, so a file left by the previous case cannot make
        // this one pass.
        DeleteFileW(record.c_str());
        // None of these lines has /fail, so Run answers true and the exit code is 1.
        EXPECT_EQ(RunProbe(c.arguments), 1u);
        EXPECT_EQ(ReadLines(record), c.tokens);
    }
}

TEST(InitGDIPlusTest, SessionServesImagesWhileItLives) {
    // Two rounds show that a session started after an earlier one has shut down works again.
    for (int round = 0; round < 2; ++round) {
        plinth::misc::InitGDIPlus session;
        // A 4 by 4 bitmap at 4 bytes per pixel, so the stride is 16 bytes and the buffer 64.
        BYTE pixels[4 * 4 * 4] = {};
        Gdiplus::GpBitmap* bitmap = nullptr;
        ASSERT_EQ(Gdiplus::DllExports::GdipCreateBitmapFromScan0(4, 4, 16, PixelFormat32bppARGB, pixels,
                                                                 &bitmap),
                  Gdiplus::Ok)
            << "round " << round;
        // The image is disposed of while the session still lives, since the session object ends
        // with this iteration.
        Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
}

// ---------------------------------------------------------------------------
// Dialog dispatch.

TEST(DialogTest, InitialisationStoresWindowAndObject) {
    // Hidden modeless instance. Window() and DWLP_USER must both be set once Create returns.
    TestDialog dialog;
    ModelessDialog shown(dialog);
    ASSERT_NE(shown.window(), nullptr);
    EXPECT_EQ(dialog.Window(), shown.window());
    EXPECT_EQ(GetWindowLongPtrW(shown.window(), DWLP_USER), reinterpret_cast<LONG_PTR>(&dialog));
    ASSERT_FALSE(dialog.calls.empty());
    // WM_SETFONT and others come first but find no object.
    EXPECT_EQ(dialog.calls.front().handler, "OnInitDialog");
    // WM_INITDIALOG's lParam is the object's address, so Create passes the object itself as the
    // creation parameter.
    EXPECT_EQ(dialog.calls.front().lParam, reinterpret_cast<LPARAM>(&dialog));
}

// Sits in front of StaticDialogProc and notes what it answered.
std::vector<std::pair<UINT, INT_PTR>> gAnswers;
// Calls the real procedure first and then notes the answer, so gAnswers keeps every message in
// arrival order.
INT_PTR CALLBACK SpyDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const INT_PTR answer = plinth::Dialog::StaticDialogProc(window, message, wParam, lParam);
    gAnswers.push_back({message, answer});
    return answer;
}

TEST(DialogTest, MessagesBeforeInitialisationAreAnsweredZero) {
    TestDialog dialog;
    // Were any early message handed to the object, it would answer non-zero.
    for (const char* handler : {"OnMessage", "OnMove", "OnSize", "OnPaint", "OnCommand", "OnNotify"}) {
        // Non-zero answers for the handlers an early message could reach, so any message handed to
        // the object before WM_INITDIALOG would show up as non-zero.
        dialog.answers[handler] = 5;
    }
    gAnswers.clear();
    // Created directly with the spy as procedure, bypassing Create, so the spy sees messages from
    // the very first one while the object is still passed as the parameter.
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_DIALOG),
                                     nullptr, SpyDialogProc, reinterpret_cast<LPARAM>(&dialog));
    ASSERT_NE(window, nullptr);
    size_t init = 0;
    while (init < gAnswers.size() && gAnswers[init].first != WM_INITDIALOG) ++init;
    ASSERT_LT(init, gAnswers.size());
    // The template sets a font, so at least WM_SETFONT arrives before initialisation.
    EXPECT_GT(init, 0u) << "the template's font should be set before initialisation";
    for (size_t i = 0; i < init; ++i) {
        EXPECT_EQ(gAnswers[i].second, 0) << "message 0x" << std::hex << gAnswers[i].first;
    }
    EXPECT_EQ(dialog.calls.front().handler, "OnInitDialog");
    // The answers are cleared so the messages sent during destruction take the defaults, including
    // OnDestroy's posted quit, which is drained just below.
    dialog.answers.clear();
    DestroyWindow(window);
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

TEST(DialogTest, EachMessageReachesItsHandler) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* handler;
        // What the handler receives; OnPaint, OnClose and OnDestroy take nothing.
        WPARAM handlerWParam;
        LPARAM handlerLParam;
    };
    // The header is never read here; its address only proves that OnNotify receives lParam
    // unchanged.
    NMHDR header{};
    const LPARAM headerAddress = reinterpret_cast<LPARAM>(&header);
    const Case kCases[] = {
        {WM_DESTROY, 0, 0, "OnDestroy", 0, 0},
        {WM_MOVE, 0, MAKELPARAM(30, 40), "OnMove", 0, MAKELPARAM(30, 40)},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200), "OnSize", SIZE_RESTORED, MAKELPARAM(300, 200)},
        {WM_PAINT, 0, 0, "OnPaint", 0, 0},
        {WM_CLOSE, 0, 0, "OnClose", 0, 0},
        {WM_NOTIFY, IDC_TEST_EDIT, headerAddress, "OnNotify", IDC_TEST_EDIT, headerAddress},
        {WM_COMMAND, MAKEWPARAM(IDC_TEST_EDIT, EN_CHANGE), 77, "OnCommand",
         MAKEWPARAM(IDC_TEST_EDIT, EN_CHANGE), 77},
        // Only the low word counts: 0x10001 is neither IDOK nor a plain command.
        {WM_COMMAND, MAKEWPARAM(IDOK + 0x100, 0), 0, "OnCommand", MAKEWPARAM(IDOK + 0x100, 0), 0},
        {WM_SYSCOMMAND, SC_KEYMENU, 'f', "OnSysCommand", SC_KEYMENU, 'f'},
        {WM_DROPFILES, 0x4321, 0, "OnDropFiles", 0x4321, 0},
        {WM_CTLCOLORSTATIC, 0x55, 0x66, "OnMessage", 0x55, 0x66},
        {WM_CTLCOLORDLG, 0x55, 0x66, "OnMessage", 0x55, 0x66},
        {WM_TIMER, 9, 0, "OnMessage", 9, 0},
        {WM_APP + 7, 1, 2, "OnMessage", 1, 2},
    };
    // Hidden dialog; messages are fed straight to the procedure, not through the platform.
    TestDialog dialog;
    ModelessDialog shown(dialog);
    // Distinct answers show that the handler's value is the procedure's.
    INT_PTR next = 100;
    for (const char* handler : {"OnDestroy", "OnMove", "OnSize", "OnPaint", "OnClose", "OnNotify",
                                "OnCommand", "OnSysCommand", "OnDropFiles", "OnMessage"}) {
        dialog.answers[handler] = next++;
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message);
        dialog.calls.clear();
        // Called directly, so the INT_PTR comes back raw. Sent WM_DESTROY or WM_CLOSE here do not
        // destroy anything, because their answers replace the defaults.
        const INT_PTR answer = plinth::Dialog::StaticDialogProc(shown.window(), c.message, c.wParam, c.lParam);
        // Exactly one call proves a message reaches one handler only, with no fallback to
        // OnMessage as well.
        ASSERT_EQ(dialog.calls.size(), 1u);
        const Call& call = dialog.calls.front();
        EXPECT_EQ(call.handler, c.handler);
        EXPECT_EQ(call.wParam, c.handlerWParam);
        EXPECT_EQ(call.lParam, c.handlerLParam);
        if (call.handler == "OnMessage") {
            // message is only filled for OnMessage records, so it is compared only for those.
            EXPECT_EQ(call.message, c.message);
        }
        EXPECT_EQ(answer, dialog.answers[c.handler]);
    }
    // The listed answers stopped the default close and destroy handling, so the window still
    // exists.
    EXPECT_TRUE(IsWindow(shown.window()));
    // Cleared before the window is destroyed, so destruction runs the real defaults.
    dialog.answers.clear();
}

TEST(DialogTest, ControlColourMessagesNeverReachOnCtlColor) {
    TestDialog dialog;
    // Shown, because control colour messages only come while the controls paint.
    ModelessDialog shown(dialog, true);
    // RDW_UPDATENOW with RDW_ALLCHILDREN paints the dialog and its children before returning, so
    // the colour messages arrive within this call.
    RedrawWindow(shown.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    bool colourAsked = false;
    for (const Call& call : dialog.calls) {
        // The WM_CTLCOLOR* messages are consecutive from WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC,
        // so this range catches any of them that arrived at OnMessage.
        if (call.handler == "OnMessage" && call.message >= WM_CTLCOLORMSGBOX &&
            call.message <= WM_CTLCOLORSTATIC) {
            colourAsked = true;
        }
    }
    EXPECT_TRUE(colourAsked) << "painting the dialog should have asked for control colours";
    EXPECT_FALSE(dialog.Called("OnCtlColor"));
}

TEST(DialogTest, DefaultCtlColorMakesTextBackgroundTransparent) {
    TestDialog dialog;
    HDC context = CreateCompatibleDC(nullptr);
    SetBkMode(context, OPAQUE);
    // The qualified call skips the test's override and runs the base default on a memory DC with
    // no control. It answers 1 and switches the DC to transparent text.
    EXPECT_EQ(dialog.Dialog::OnCtlColor(context, nullptr), 1);
    EXPECT_EQ(GetBkMode(context), TRANSPARENT);
    DeleteDC(context);
}

// result is what DoModal returns and endResult is EndResult() afterwards. For the close box these
// differ: 1 from DoModal and 0 as the end result.
struct ModalCase {
    const char* name;
    std::map<std::string, INT_PTR> answers;
    std::function<void(TestDialog&, HWND)> script;
    INT_PTR result;
    INT_PTR endResult;
};

void PressKey(HWND window, WPARAM key) {
    // Posted to the focus window, so the dialog manager sees the keys in the modal loop. The
    // key-up lParam sets bits 30 and 31, the previous-state and transition flags, with a repeat
    // count of 1.
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

TEST(DialogTest, ModalDialogEndsAsItsUserAsked) {
    const ModalCase kCases[] = {
        {"Enter key", {}, [](TestDialog&, HWND) { PressKey(GetFocus(), VK_RETURN); }, IDOK, IDOK},
        {"Escape key", {}, [](TestDialog&, HWND) { PressKey(GetFocus(), VK_ESCAPE); }, IDCANCEL, IDCANCEL},
        {"Cancel button",
         {},
         [](TestDialog&, HWND window) { PostMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0); },
         IDCANCEL,
         IDCANCEL},
        {"OK whatever its notification code",
         {},
         [](TestDialog&, HWND window) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, EN_KILLFOCUS), 0); },
         IDOK,
         IDOK},
        {"Cancel from an accelerator",
         {},
         [](TestDialog&, HWND window) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0); },
         IDCANCEL,
         IDCANCEL},
        {"close box",
         {},
         [](TestDialog&, HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); },
         1,
         0},
        {"OnOK refusing",
         {{"OnOK", 0}},
         [](TestDialog& dialog, HWND window) {
             // With OnOK answering 0 the dialog is not ended. EndResult stays 0 because the
             // default OnOK never ran, and the script ends the dialog itself with kEndedByScript.
             EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, WM_COMMAND, IDOK, 0), 0);
             EXPECT_TRUE(dialog.Called("OnOK"));
             EXPECT_TRUE(IsWindow(window));
             EndDialog(window, kEndedByScript);
         },
         kEndedByScript,
         0},
        {"OnCancel refusing",
         {{"OnCancel", 0}},
         [](TestDialog& dialog, HWND window) {
             EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, WM_COMMAND, IDCANCEL, 0), 0);
             EXPECT_TRUE(dialog.Called("OnCancel"));
             EndDialog(window, kEndedByScript);
         },
         kEndedByScript,
         0},
    };
    // Each case gets a fresh dialog, so answers, script and the end result start clean.
    for (const ModalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog;
        dialog.answers = c.answers;
        dialog.script = c.script;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.EndResult(), c.endResult);
        // DoModal leaves the modeless flag at 0.
        EXPECT_EQ(dialog.modeless(), 0);
    }
}

TEST(DialogTest, CloseBoxKeepsTheEarlierEndResult) {
    TestDialog dialog;
    // The first run ends through Cancel, which sets EndResult to IDCANCEL.
    dialog.script = [](TestDialog&, HWND window) { SendMessageW(window, WM_COMMAND, IDCANCEL, 0); };
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    // Cleared so that Called("OnClose") below refers to the second run only.
    dialog.calls.clear();
    dialog.script = [](TestDialog&, HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); };
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(dialog.Called("OnClose"));
    // The close box ends the second run with 1 but does not overwrite the earlier end result.
    EXPECT_EQ(dialog.EndResult(), IDCANCEL);
}

TEST(DialogTest, QuitMessageDetachesTheObject) {
    TestDialog dialog;
    HWND seen = nullptr;
    dialog.script = [&seen](TestDialog& self, HWND window) {
        seen = window;
        // Sent through the platform, a dialog procedure's 1 comes back as the
        // message result slot's 0, so the procedure is asked directly.
        EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, WM_QUIT, 0, 0), 1);
        EXPECT_EQ(self.Window(), nullptr);
        EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), 0);
        // The count before probing, so any later record would show as growth.
        const size_t callsBefore = self.calls.size();
        for (UINT message : {UINT(WM_COMMAND), UINT(WM_CLOSE), UINT(WM_PAINT), UINT(WM_APP + 3)}) {
            EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, message, IDOK, 0), 0)
                << "message 0x" << std::hex << message;
        }
        // The platform's own handling of the close request finds no handler either.
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(self.calls.size(), callsBefore);
        EXPECT_TRUE(IsWindow(window));
        // The detached object can no longer end the dialog, so the script ends it on the window
        // directly.
        EndDialog(window, kEndedByScript);
    };
    EXPECT_EQ(dialog.DoModal(), kEndedByScript);
    EXPECT_NE(seen, nullptr);
    // DoModal returned only after the window was destroyed.
    EXPECT_FALSE(IsWindow(seen));
}

TEST(DialogTest, ModelessDefaultsDestroyTheWindowAndPostQuit) {
    TestDialog dialog;
    HWND window = dialog.Create();
    ASSERT_NE(window, nullptr);
    // Create marks the object modeless, which makes the close and destroy defaults destroy the
    // window and post a quit.
    EXPECT_EQ(dialog.modeless(), 1);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(dialog.Called("OnDestroy"));
    MSG quit;
    // Taking the quit off the queue here both checks it and keeps it from ending a later modal
    // loop; its exit code is 0.
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

TEST(DialogTest, ObjectDestroyedBeforeItsWindowIsNoLongerReached) {
    HWND window = nullptr;
    {
        TestDialog dialog;
        window = dialog.Create();
        ASSERT_NE(window, nullptr);
    }
    // The object's destructor cleared DWLP_USER, so the window no longer points at freed memory.
    EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), 0);
    // With no object the procedure answers 0 instead of dispatching.
    EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, WM_COMMAND, IDOK, 0), 0);
    // Nothing else owns the window now, so the test destroys it.
    DestroyWindow(window);
}

// ---------------------------------------------------------------------------
// Subclassed controls.

// Stands for the control's own procedure, so tests can see what reaches it.
std::vector<UINT> gOwnProcedureMessages;
// The edit control's own procedure, saved when OwnProcedure was installed; OwnProcedure chains to
// it.
WNDPROC gEditProcedure = nullptr;
LRESULT CALLBACK OwnProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Notes the message and then passes it on, so the edit control still behaves as usual.
    gOwnProcedureMessages.push_back(message);
    return CallWindowProcW(gEditProcedure, window, message, wParam, lParam);
}

class ControlTest : public testing::Test {
protected:
    // OwnProcedure is installed before any Control is made, so each Control sees it as the
    // previous procedure. The list is cleared last, so setup messages do not count.
    void SetUp() override {
        shown_ = std::make_unique<ModelessDialog>(dialog_);
        edit_ = GetDlgItem(shown_->window(), IDC_TEST_EDIT);
        // Three characters, so forwarded WM_GETTEXTLENGTH answers 3 and a blocked one answers 0.
        SetWindowTextW(edit_, L"abc");
        gEditProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnProcedure)));
        gOwnProcedureMessages.clear();
    }
    // Destroys the dialog window in TearDown, while dialog_ still exists to receive its last
    // messages.
    void TearDown() override { shown_.reset(); }
    bool OwnProcedureSaw(UINT message) const {
        for (UINT seen : gOwnProcedureMessages) {
            if (seen == message) return true;
        }
        return false;
    }

    TestDialog dialog_;
    std::unique_ptr<ModelessDialog> shown_;
    HWND edit_ = nullptr;
};

class NotifiedControl : public plinth::Control {
public:
    using Control::Control;
    std::vector<std::pair<WPARAM, LPARAM>> notes;
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam) override {
        notes.push_back({wParam, lParam});
        // A distinctive answer, so the test can see that OnNotify's value is what SendMessageW
        // returns.
        return 9;
    }
};

class ForwardingControl : public plinth::Control {
public:
    using Control::Control;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Passes everything to the procedure that was installed before this control, here
        // OwnProcedure.
        return CallPrevious(message, wParam, lParam);
    }
};

TEST_F(ControlTest, ConstructionHooksTheChildControl) {
    plinth::Control control(shown_->window(), IDC_TEST_EDIT);
    EXPECT_EQ(control.Window(), edit_);
    EXPECT_EQ(control.Parent(), shown_->window());
    EXPECT_EQ(control.Id(), IDC_TEST_EDIT);
    // The previous procedure is OwnProcedure, the one installed just before construction.
    EXPECT_EQ(control.PreviousProc(), &OwnProcedure);
    // The object is stored in GWLP_USERDATA and SubclassProc is installed, so SubclassProc can
    // find the object from the window alone.
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&control));
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&plinth::Control::SubclassProc));
}

TEST_F(ControlTest, NotifyGoesToOnNotifyOnly) {
    NotifiedControl control(shown_->window(), IDC_TEST_EDIT);
    NMHDR header{edit_, IDC_TEST_EDIT, NM_CLICK};
    // Goes through SubclassProc to OnNotify; the answer 9 comes back, and the message is not
    // forwarded.
    EXPECT_EQ(SendMessageW(edit_, WM_NOTIFY, IDC_TEST_EDIT, reinterpret_cast<LPARAM>(&header)), 9);
    ASSERT_EQ(control.notes.size(), 1u);
    EXPECT_EQ(control.notes[0].first, WPARAM(IDC_TEST_EDIT));
    EXPECT_EQ(control.notes[0].second, reinterpret_cast<LPARAM>(&header));
    EXPECT_FALSE(OwnProcedureSaw(WM_NOTIFY));
}

TEST_F(ControlTest, BaseWindowProcAnswersZeroWithoutTheOwnProcedure) {
    plinth::Control control(shown_->window(), IDC_TEST_EDIT);
    // The base WindowProc answers 0 without forwarding, so even "abc" reports length 0.
    EXPECT_EQ(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(SendMessageW(edit_, WM_NOTIFY, 0, 0), 0);
    EXPECT_TRUE(gOwnProcedureMessages.empty());
}

TEST_F(ControlTest, ForwardingReachesThePreviousProcedure) {
    ForwardingControl control(shown_->window(), IDC_TEST_EDIT);
    // Forwarded to the previous procedure, so the real length 3 comes back.
    EXPECT_EQ(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0), 3);
    EXPECT_TRUE(OwnProcedureSaw(WM_GETTEXTLENGTH));
}

TEST_F(ControlTest, DestructionPutsThePreviousProcedureBack) {
    {
        plinth::Control control(shown_->window(), IDC_TEST_EDIT);
    }
    // The destructor restores OwnProcedure and clears the user data; after that, messages take the
    // normal path again.
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OwnProcedure));
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), 0);
    EXPECT_EQ(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0), 3);
}

TEST_F(ControlTest, MissingChildGivesAnEmptyObject) {
    // No child has this id: the object has no window but keeps the id.
    plinth::Control control(shown_->window(), 4242);
    EXPECT_EQ(control.Window(), nullptr);
    EXPECT_EQ(control.Id(), 4242);
}

TEST_F(ControlTest, SubclassProcWithoutObjectAnswersZero) {
    ASSERT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), 0);
    // Without an object in GWLP_USERDATA there is no previous procedure to call, so SubclassProc
    // answers 0 and forwards nothing.
    EXPECT_EQ(plinth::Control::SubclassProc(edit_, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_TRUE(gOwnProcedureMessages.empty());
}

// ---------------------------------------------------------------------------
// Dropped files.

static_assert(!std::is_copy_constructible_v<plinth::DropFiles>, "a copy would finish the drop twice");

// An HDROP as the shell makes one: DROPFILES, then NUL-terminated names and
// an empty one.
HDROP MakeDrop(const std::vector<std::wstring>& files, bool wide) {
    // Builds the name list. Wide names are copied with their terminator, (size + 1) * 2 bytes
    // each. Narrow names keep only each character's low byte, which suits the ASCII names used.
    std::string names;
    for (const std::wstring& file : files) {
        if (wide) {
            names.append(reinterpret_cast<const char*>(file.c_str()), (file.size() + 1) * sizeof(wchar_t));
        } else {
            for (wchar_t c : file) names.push_back(static_cast<char>(c));
            names.push_back('\0');
        }
    }
    // One more terminator ends the list. One wide name "a" gives 'a', NUL, NUL: 6 bytes.
    names.append(wide ? sizeof(wchar_t) : 1, '\0');
    // GMEM_ZEROINIT leaves the drop point and the client-area flag at zero. A movable block is an
    // HGLOBAL that can serve as an HDROP.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // The names start right after the header.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = wide;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size());
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST(DropFilesTest, GetFileReadsTheDroppedPaths) {
    // 3 + 150 + 1 + 150 + 4 = 308 characters, more than MAX_PATH (260).
    const std::wstring longPath = L"C:\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b') + L".png";
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        bool wide;
        std::vector<std::pair<UINT, std::wstring>> expected;
    };
    const Case kCases[] = {
        {"two files",
         {L"C:\\images\\left.png", L"D:\\right.png"},
         true,
         {{0, L"C:\\images\\left.png"}, {1, L"D:\\right.png"}, {2, L""}, {0xFFFFFFFF, L""}}},
        {"Japanese names", {L"C:\\写真\\夕焼け.png"}, true, {{0, L"C:\\写真\\夕焼け.png"}}},
        {"longer than MAX_PATH", {longPath}, true, {{0, longPath}}},
        {"ANSI names", {L"C:\\narrow.png"}, false, {{0, L"C:\\narrow.png"}, {1, L""}}},
        {"nothing dropped", {}, true, {{0, L""}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HDROP drop = MakeDrop(c.files, c.wide);
        TestDialog dialog;
        std::vector<std::pair<UINT, std::wstring>> read;
        // The DropFiles object is made inside the handler, while the drop is still valid, and ends
        // with the lambda call.
        dialog.onDrop = [&](HDROP handle) {
            plinth::DropFiles files(handle);
            for (const auto& expected : c.expected) read.push_back({expected.first, files.GetFile(expected.first)});
        };
        ModelessDialog shown(dialog);
        // Sent rather than posted, so the handler has run and read is filled when this returns.
        SendMessageW(shown.window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        EXPECT_EQ(read, c.expected);
        // DragFinish released the memory.
        EXPECT_EQ(GlobalSize(drop), 0u);
    }
}

// ---------------------------------------------------------------------------
// File dialogs, driven from a second thread as a person would.

std::wstring WindowText(HWND window) {
    // One extra character for the terminator. Building the string from data() stops at the first
    // NUL, so any extra slack is dropped.
    std::vector<wchar_t> text(GetWindowTextLengthW(window) + 1, L'\0');
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    // 64 characters is enough for class names such as "#32770"; longer names are cut short.
    GetClassNameW(window, name, 64);
    return name;
}

// What a message box showed before it was acknowledged.
struct SeenBox {
    // The box's message text.
    std::wstring text;
    // The owner window, compared with the window the caller passed.
    HWND owner;
    // True only when a Cancel button exists and is visible.
    bool hasCancel;
    // True when the box shows the shared system warning icon.
    bool warningIcon;
};

// Scripts a person's clicks from a second thread while this thread is blocked in a modal dialog.
// The script runs first, then CloseLeftovers, until the destructor sets done_ and joins.
class DialogDriver {
public:
    // `script` runs on a helper thread and works on the dialogs that the
    // current thread opens.
    explicit DialogDriver(std::function<void(DialogDriver&)> script)
        : ownerThread_(GetCurrentThreadId()), thread_([this, script] {
              // Runs on the helper thread. The owning thread is inside the dialog call meanwhile.
              script(*this);
              CloseLeftovers();
          }) {}
    ~DialogDriver() {
        // Set only after the dialog call has returned on this thread, so leftovers are no longer
        // expected and the helper can stop.
        done_ = true;
        thread_.join();
    }

    // The next dialog window of the owning thread not handled before, or
    // null after a few seconds.
    HWND WaitForDialog() {
        // Polls every 50 ms for up to 8 s.
        const auto deadline = std::chrono::steady_clock::now() + 8s;
        while (std::chrono::steady_clock::now() < deadline) {
            HWND found = FindNew();
            if (found != nullptr) {
                // Marked as handled, so the next call waits for a different dialog.
                handled_.insert(found);
                return found;
            }
            std::this_thread::sleep_for(50ms);
        }
        // Atomic because the owning thread reads it.
        timedOut = true;
        return nullptr;
    }

    static HWND FileNameBox(HWND dialog) {
        HWND box = GetDlgItem(dialog, 0x47C);  // cmb13
        // Tries the combo box first and falls back to the edit control when the dialog has none.
        return box != nullptr ? box : GetDlgItem(dialog, 0x480);  // edt1
    }
    static void TypeFileName(HWND dialog, const std::wstring& name) {
        // SendMessageW to another thread's window waits until that thread has processed it, so the
        // name is in place before Press.
        SendMessageW(FileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    static void Press(HWND dialog, int id) {
        // Posted with the button's handle as lParam, as a real click would send it, so the helper
        // does not block while the dialog acts on it.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static SeenBox ReadMessageBox(HWND box) {
        SeenBox seen;
        wchar_t text[1024] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 1024);
        seen.text = text;
        seen.owner = GetWindow(box, GW_OWNER);
        // A Cancel button that exists but is hidden is not counted.
        seen.hasCancel = GetDlgItem(box, IDCANCEL) != nullptr && IsWindowVisible(GetDlgItem(box, IDCANCEL));
        const HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(box, 0x0440, STM_GETICON, 0, 0));
        // System icons loaded this way share one handle, so comparing handles tells whether the
        // warning icon is shown.
        seen.warningIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_WARNING);
        return seen;
    }

    std::atomic<bool> timedOut{false};
    // Dialogs the script did not expect; each was closed.
    std::vector<std::wstring> unexpected;

private:
    // Carries the driver and the result through the enumeration's LPARAM.
    struct Search {
        DialogDriver* driver;
        HWND found;
    };
    // A named CALLBACK, not a lambda: 32-bit enumeration procedures are stdcall.
    static BOOL CALLBACK ConsiderWindow(HWND window, LPARAM data) {
        auto* search = reinterpret_cast<Search*>(data);
        // "#32770" is the dialog window class. Only a visible dialog not yet handled counts.
        if (ClassName(window) == L"#32770" && IsWindowVisible(window) &&
            search->driver->handled_.count(window) == 0) {
            search->found = window;
            // FALSE stops the enumeration at the first match.
            return FALSE;
        }
        return TRUE;
    }
    HWND FindNew() {
        Search search{this, nullptr};
        // Looks only at the owning thread's top-level windows, the ones its dialog calls create.
        EnumThreadWindows(ownerThread_, &DialogDriver::ConsiderWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    // Keeps the owning thread from hanging: a dialog nobody expected is
    // closed at once, one the script left open after a grace period.
    void CloseLeftovers() {
        // Dialogs the script took keep 3 s of grace before they count as left open.
        const auto graceEnds = std::chrono::steady_clock::now() + 3s;
        while (!done_) {
            HWND extra = FindNew();
            // After the grace period, a handled dialog that is still visible is closed too.
            if (extra == nullptr && std::chrono::steady_clock::now() > graceEnds) {
                for (HWND window : handled_) {
                    if (IsWindow(window) && IsWindowVisible(window)) extra = window;
                }
            }
            if (extra != nullptr) {
                handled_.insert(extra);
                unexpected.push_back(WindowText(extra) + L": " + ReadMessageBox(extra).text);
                // Both are posted: IDCANCEL ends dialogs, and WM_CLOSE covers windows that ignore
                // it.
                PostMessageW(extra, WM_COMMAND, IDCANCEL, 0);
                PostMessageW(extra, WM_CLOSE, 0, 0);
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    DWORD ownerThread_;
    std::set<HWND> handled_;
    std::atomic<bool> done_{false};
    // Declared last, so every other member is constructed before the thread starts using them.
    std::thread thread_;
};

class FileDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // A visible plain window that serves as the owner the dialogs must report.
        owner_ = CreateWindowExW(0, L"STATIC", L"file dialog owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id in the name keeps parallel test processes from sharing a folder.
        folder_ = std::wstring(temp) + L"plinth_file_dialog_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        DestroyWindow(owner_);
        // Best effort: the folder only holds what the tests made.
        WIN32_FIND_DATAW entry;
        // Deletes files only. DeleteFileW fails harmlessly on the "." and ".." entries.
        HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((folder_ + L"\\" + entry.cFileName).c_str());
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryW(folder_.c_str());
    }
    std::wstring MakeFile(const std::wstring& name) {
        const std::wstring path = folder_ + L"\\" + name;
        // CREATE_ALWAYS leaves an empty file; only its existence matters.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
        return path;
    }

    HWND owner_ = nullptr;
    std::wstring folder_;
};

TEST_F(FileDialogTest, SaveReturnsTheTypedNameWithItsExtension) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* chosen;
    };
    // A name without an extension gets ".png", and one that has it is kept as typed.
    const Case kCases[] = {
        {L"result", L"result.png"},
        {L"写真の結果.png", L"写真の結果.png"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
        std::wstring title, filter;
        HWND owner = nullptr;
        std::wstring path = L"untouched";
        bool chosen = false;
        {
            // The driver starts before Save, so the helper is already waiting when the dialog
            // opens. Its destructor joins after Save returns, before the expectations.
            DialogDriver driver([&](DialogDriver& d) {
                HWND dialog = d.WaitForDialog();
                if (dialog == nullptr) return;
                title = WindowText(dialog);
                owner = GetWindow(dialog, GW_OWNER);
                wchar_t shown[256] = {};
                GetDlgItemTextW(dialog, 0x470, shown, 256);  // cmb1, the file types
                filter = shown;
                // A full path, so the result does not depend on the folder the dialog starts in.
                DialogDriver::TypeFileName(dialog, folder_ + L"\\" + c.typed);
                DialogDriver::Press(dialog, IDOK);
            });
            plinth::FileDialog dialog;
            // Save gets owner_, which the driver compares with the dialog's owner.
            chosen = dialog.Save(&path, owner_);
        }
        EXPECT_TRUE(chosen);
        EXPECT_EQ(path, folder_ + L"\\" + c.chosen);
        // The save title and filter text the wrapper sets.
        EXPECT_EQ(title, L"保存ファイル名を入力してください");
        EXPECT_EQ(filter, L"PNGファイル (*.png)");
        EXPECT_EQ(owner, owner_);
    }
}

TEST_F(FileDialogTest, CancelIsSilentAndLeavesResultsAlone) {
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "open");
        std::wstring path = L"untouched";
        std::vector<std::wstring> list = {L"earlier"};
        // Starts true, so false shows that the call itself answered false.
        bool chosen = true;
        std::vector<std::wstring> unexpected;
        bool timedOut = false;
        {
            DialogDriver driver([](DialogDriver& d) {
                if (HWND dialog = d.WaitForDialog()) DialogDriver::Press(dialog, IDCANCEL);
            });
            plinth::FileDialog dialog;
            chosen = save ? dialog.Save(&path, owner_) : dialog.Open(&list, owner_);
            // Copied while the driver is still alive, before its destructor.
            unexpected = driver.unexpected;
            timedOut = driver.timedOut;
        }
        EXPECT_FALSE(chosen);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
        EXPECT_EQ(path, L"untouched");
        EXPECT_EQ(list, std::vector<std::wstring>{L"earlier"});
    }
}

TEST_F(FileDialogTest, OpenAppendsTheChosenFile) {
    const std::wstring file = MakeFile(L"source.png");
    enum class Call { OpenWithList, OpenWithoutList, OpenOne };
    // Covers the three entry points: Open with a list, Open with no list, and OpenOne.
    for (Call call : {Call::OpenWithList, Call::OpenWithoutList, Call::OpenOne}) {
        SCOPED_TRACE(static_cast<int>(call));
        std::wstring title, filter;
        std::vector<std::wstring> list = {L"earlier"};
        std::wstring path = L"untouched";
        bool chosen = false;
        {
            DialogDriver driver([&](DialogDriver& d) {
                HWND dialog = d.WaitForDialog();
                if (dialog == nullptr) return;
                title = WindowText(dialog);
                wchar_t shown[256] = {};
                GetDlgItemTextW(dialog, 0x470, shown, 256);
                filter = shown;
                DialogDriver::TypeFileName(dialog, file);
                DialogDriver::Press(dialog, IDOK);
            });
            plinth::FileDialog dialog;
            switch (call) {
                case Call::OpenWithList: chosen = dialog.Open(&list, owner_); break;
                case Call::OpenWithoutList: chosen = dialog.Open(nullptr, owner_); break;
                case Call::OpenOne: chosen = dialog.OpenOne(&path, owner_); break;
            }
        }
        EXPECT_TRUE(chosen);
        EXPECT_EQ(title, L"処理したいファイルを選択してください");
        EXPECT_EQ(filter, L"全てのファイル (*.*)");
        // Only Open with a list appends. Open with null still answers true, and OpenOne writes
        // path only.
        const std::vector<std::wstring> expected =
            call == Call::OpenWithList ? std::vector<std::wstring>{L"earlier", file}
                                       : std::vector<std::wstring>{L"earlier"};
        EXPECT_EQ(list, expected);
        EXPECT_EQ(path, call == Call::OpenOne ? file : L"untouched");
    }
}

// A caller may ask for more than one file by presetting the flag.
class MultipleFileDialog : public plinth::FileDialog {
public:
    // openRequest_ is reachable here, and the wrapper keeps this preset flag.
    MultipleFileDialog() { openRequest_.Flags = OFN_ALLOWMULTISELECT; }
};

TEST_F(FileDialogTest, MultipleSelectionJoinsFolderAndNames) {
    MakeFile(L"one.png");
    MakeFile(L"two.png");
    std::vector<std::wstring> list;
    bool chosen = false;
    {
        DialogDriver driver([&](DialogDriver& d) {
            HWND dialog = d.WaitForDialog();
            if (dialog == nullptr) return;
            // Typing a folder and confirming opens it, as it does for a person.
            DialogDriver::TypeFileName(dialog, folder_);
            DialogDriver::Press(dialog, IDOK);
            std::this_thread::sleep_for(500ms);
            DialogDriver::TypeFileName(dialog, L"\"two.png\" \"one.png\"");
            DialogDriver::Press(dialog, IDOK);
        });
        MultipleFileDialog dialog;
        chosen = dialog.Open(&list, owner_);
    }
    EXPECT_TRUE(chosen);
    // Each name is joined with the folder, in the order typed rather than sorted.
    EXPECT_EQ(list, (std::vector<std::wstring>{folder_ + L"\\two.png", folder_ + L"\\one.png"}));
}

struct FailureCase {
    DWORD code;
    plinth::FileDialog::Kind kind;
    const wchar_t* text;
};

// The first row of each kind is also shown as a real message box below.
const FailureCase kFailureCases[] = {
    {FNERR_BUFFERTOOSMALL, plinth::FileDialog::Kind::Open, L"選択したファイルの数が多過ぎます。"},
    {FNERR_INVALIDFILENAME, plinth::FileDialog::Kind::Save, L"ファイルの選択に失敗しました。\nErrCode:0x00003002"},
    {FNERR_BUFFERTOOSMALL, plinth::FileDialog::Kind::Save, L"ファイルの選択に失敗しました。\nErrCode:0x00003003"},
    {FNERR_INVALIDFILENAME, plinth::FileDialog::Kind::Open, L"ファイルの選択に失敗しました。\nErrCode:0x00003002"},
    {CDERR_DIALOGFAILURE, plinth::FileDialog::Kind::Open, L"ファイルの選択に失敗しました。\nErrCode:0x0000FFFF"},
    {CDERR_STRUCTSIZE, plinth::FileDialog::Kind::Save, L"ファイルの選択に失敗しました。\nErrCode:0x00000001"},
};

TEST(FileDialogTextTest, FailureTexts) {
    for (const FailureCase& c : kFailureCases) {
        // Open with a buffer that was too small has its own text. Every other pair gets the
        // general text with the code as eight hex digits, so 0x3002 shows as "ErrCode:0x00003002",
        // even for Save.
        EXPECT_EQ(plinth::FileDialog::FailureText(c.code, c.kind), c.text) << "code " << c.code;
    }
}

// Wine cannot be made to fail these ways: a multiple selection larger than
// the buffer crashes inside Wine's dialog, and the other codes need requests
// the wrapper never makes. The message boxes are shown for the codes instead.
TEST_F(FileDialogTest, FailureMessageBoxShowsTheTextWithAWarning) {
    // Row 0 gives the Open-only text and row 1 the general one.
    for (const FailureCase& c : {kFailureCases[0], kFailureCases[1]}) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        SeenBox seen{};
        {
            DialogDriver driver([&](DialogDriver& d) {
                if (HWND box = d.WaitForDialog()) {
                    seen = DialogDriver::ReadMessageBox(box);
                    DialogDriver::Press(box, IDOK);
                }
            });
            // Blocks in the message box until the driver presses OK.
            plinth::FileDialog::ShowFailure(owner_, c.code, c.kind);
        }
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.owner, owner_);
        // The box offers OK only.
        EXPECT_FALSE(seen.hasCancel);
        EXPECT_TRUE(seen.warningIcon);
    }
}

}  // namespace
