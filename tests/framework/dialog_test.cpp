// plinth::Dialog: how the dialog procedure hands messages to the handlers,
// and how modal and modeless dialogs end.
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/dialog.h"
#include "tests/support/framework_test_dialog.h"

namespace {

using frameworktest::Call;
using frameworktest::kEndedByScript;
using frameworktest::ModelessDialog;
using frameworktest::TestDialog;

// Creating the dialog must store the window in the object and the object's address in DWLP_USER,
// and OnInitDialog must be the first handler to run.
TEST(DialogTest, InitialisationStoresWindowAndObject) {
    TestDialog dialog;
    ModelessDialog shown(dialog);
    ASSERT_NE(shown.window(), nullptr);
    EXPECT_EQ(dialog.Window(), shown.window());
    EXPECT_EQ(GetWindowLongPtrW(shown.window(), DWLP_USER), reinterpret_cast<LONG_PTR>(&dialog));
    ASSERT_FALSE(dialog.calls.empty());
    // WM_SETFONT and others come first but find no object.
    EXPECT_EQ(dialog.calls.front().handler, "OnInitDialog");
    // The creation parameter reaches OnInitDialog as its lParam.
    EXPECT_EQ(dialog.calls.front().lParam, reinterpret_cast<LPARAM>(&dialog));
}

// Sits in front of StaticDialogProc and notes what it answered.
std::vector<std::pair<UINT, INT_PTR>> gAnswers;
// Calls the real procedure and records each message with its answer, including messages that
// arrive before WM_INITDIALOG.
INT_PTR CALLBACK SpyDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const INT_PTR answer = plinth::Dialog::StaticDialogProc(window, message, wParam, lParam);
    gAnswers.push_back({message, answer});
    return answer;
}

TEST(DialogTest, MessagesBeforeInitialisationAreAnsweredZero) {
    TestDialog dialog;
    // Were any early message handed to the object, it would answer non-zero.
    for (const char* handler : {"OnMessage", "OnMove", "OnSize", "OnPaint", "OnCommand", "OnNotify"}) {
        // Non-zero answers on every handler an early message could reach.
        dialog.answers[handler] = 5;
    }
    gAnswers.clear();
    // The dialog is created through the spy, so the messages before WM_INITDIALOG are visible.
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_DIALOG), nullptr,
                                     SpyDialogProc, reinterpret_cast<LPARAM>(&dialog));
    ASSERT_NE(window, nullptr);
    size_t init = 0;
    while (init < gAnswers.size() && gAnswers[init].first != WM_INITDIALOG) ++init;
    ASSERT_LT(init, gAnswers.size());
    EXPECT_GT(init, 0u) << "the template's font should be set before initialisation";
    for (size_t i = 0; i < init; ++i) {
        EXPECT_EQ(gAnswers[i].second, 0) << "message 0x" << std::hex << gAnswers[i].first;
    }
    EXPECT_EQ(dialog.calls.front().handler, "OnInitDialog");
    // The answers are cleared before the window is destroyed, so teardown does not receive the
    // non-zero test answers.
    dialog.answers.clear();
    DestroyWindow(window);
    // Removes any quit message that destruction posted, so it cannot reach later tests.
    frameworktest::DiscardQuitMessages();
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
    NMHDR header{};
    const LPARAM headerAddress = reinterpret_cast<LPARAM>(&header);
    // One case per handler, plus several messages that only OnMessage takes: two control-colour
    // messages, a timer and an application message.
    const Case kCases[] = {
        {WM_DESTROY, 0, 0, "OnDestroy", 0, 0},
        {WM_MOVE, 0, MAKELPARAM(30, 40), "OnMove", 0, MAKELPARAM(30, 40)},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200), "OnSize", SIZE_RESTORED, MAKELPARAM(300, 200)},
        {WM_PAINT, 0, 0, "OnPaint", 0, 0},
        {WM_CLOSE, 0, 0, "OnClose", 0, 0},
        {WM_NOTIFY, IDC_TEST_EDIT, headerAddress, "OnNotify", IDC_TEST_EDIT, headerAddress},
        {WM_COMMAND, MAKEWPARAM(IDC_TEST_EDIT, EN_CHANGE), 77, "OnCommand", MAKEWPARAM(IDC_TEST_EDIT, EN_CHANGE), 77},
        // Only the low word counts: 0x10001 is neither IDOK nor a plain command.
        {WM_COMMAND, MAKEWPARAM(IDOK + 0x100, 0), 0, "OnCommand", MAKEWPARAM(IDOK + 0x100, 0), 0},
        {WM_SYSCOMMAND, SC_KEYMENU, 'f', "OnSysCommand", SC_KEYMENU, 'f'},
        {WM_DROPFILES, 0x4321, 0, "OnDropFiles", 0x4321, 0},
        {WM_CTLCOLORSTATIC, 0x55, 0x66, "OnMessage", 0x55, 0x66},
        {WM_CTLCOLORDLG, 0x55, 0x66, "OnMessage", 0x55, 0x66},
        {WM_TIMER, 9, 0, "OnMessage", 9, 0},
        {WM_APP + 7, 1, 2, "OnMessage", 1, 2},
    };
    TestDialog dialog;
    ModelessDialog shown(dialog);
    // Distinct answers show that the handler's value is the procedure's.
    INT_PTR next = 100;
    for (const char* handler : {"OnDestroy", "OnMove", "OnSize", "OnPaint", "OnClose", "OnNotify", "OnCommand",
                                "OnSysCommand", "OnDropFiles", "OnMessage"}) {
        dialog.answers[handler] = next++;
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message);
        dialog.calls.clear();
        // Called directly with the live window, so the answer is the procedure's own and not a
        // value translated by the platform.
        const INT_PTR answer = plinth::Dialog::StaticDialogProc(shown.window(), c.message, c.wParam, c.lParam);
        // Exactly one handler must run per message.
        ASSERT_EQ(dialog.calls.size(), 1u);
        const Call& call = dialog.calls.front();
        EXPECT_EQ(call.handler, c.handler);
        EXPECT_EQ(call.wParam, c.handlerWParam);
        EXPECT_EQ(call.lParam, c.handlerLParam);
        // Only OnMessage receives the message number, because it takes every message without a
        // handler of its own.
        if (call.handler == "OnMessage") {
            EXPECT_EQ(call.message, c.message);
        }
        EXPECT_EQ(answer, dialog.answers[c.handler]);
    }
    // Direct calls answered with test values do not destroy the window, so shown can still close
    // it normally.
    EXPECT_TRUE(IsWindow(shown.window()));
    dialog.answers.clear();
}

// Control-colour messages reach OnMessage, never OnCtlColor directly; a
// dialog that wants OnCtlColor hands them on, and the default then paints
// text on a transparent background.
class ColourForwardingDialog : public TestDialog {
public:
    int forwarded = 0;
    std::vector<int> backgroundModes;  // of each DC after OnCtlColor

    // Records the call as TestDialog does. For the control-colour range it then hands the DC and
    // the control to OnCtlColor.
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const INT_PTR recorded = TestDialog::OnMessage(message, wParam, lParam);
        if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC) return recorded;
        ++forwarded;
        auto* context = reinterpret_cast<HDC>(wParam);
        // Forced opaque first, so finding TRANSPARENT afterwards proves OnCtlColor set it.
        SetBkMode(context, OPAQUE);
        const INT_PTR answer = OnCtlColor(context, reinterpret_cast<HWND>(lParam));
        // -1 marks an OnCtlColor answer other than 1, which makes the final comparison fail.
        backgroundModes.push_back(answer == 1 ? GetBkMode(context) : -1);
        return recorded;
    }
};

TEST(DialogTest, ControlColourGoesToOnMessageWhichMayHandItToOnCtlColor) {
    ColourForwardingDialog dialog;
    ModelessDialog shown(dialog, true);
    // Erases and repaints synchronously, so the controls ask for their colours before the counts
    // below are read.
    RedrawWindow(shown.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    int ctlColorCalls = 0;
    for (const Call& call : dialog.calls) {
        if (call.handler == "OnCtlColor") ++ctlColorCalls;
    }
    ASSERT_GT(dialog.forwarded, 0) << "painting the dialog should have asked OnMessage for control colours";
    // Had the procedure called OnCtlColor itself, it would count more calls
    // than were handed on.
    EXPECT_EQ(ctlColorCalls, dialog.forwarded);
    EXPECT_EQ(dialog.backgroundModes, std::vector<int>(dialog.forwarded, TRANSPARENT));
}

// result is what DoModal returns; endResult is what EndResult reports afterwards.
struct ModalCase {
    const char* name;
    std::map<std::string, INT_PTR> answers;
    std::function<void(TestDialog&, HWND)> script;
    INT_PTR result;
    INT_PTR endResult;
};

void PressKey(HWND window, WPARAM key) {
    // Posted, not sent, so the keys pass through the modal dialog's message loop.
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

TEST(DialogTest, ModalDialogEndsAsItsUserAsked) {
    // The close box makes DoModal return 1 while EndResult stays 0. When OnOK or OnCancel answers
    // 0, the window stays open and EndResult remains 0, so the script ends the dialog with
    // kEndedByScript.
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
        {"close box", {}, [](TestDialog&, HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }, 1, 0},
        {"OnOK refusing",
         {{"OnOK", 0}},
         [](TestDialog& dialog, HWND window) {
             // Called directly to read the procedure's answer 0 to the refused IDOK.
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
    for (const ModalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog;
        dialog.answers = c.answers;
        dialog.script = c.script;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.EndResult(), c.endResult);
        // modeless() is 0 after a modal run.
        EXPECT_EQ(dialog.modeless(), 0);
    }
}

TEST(DialogTest, CloseBoxKeepsTheEarlierEndResult) {
    TestDialog dialog;
    dialog.script = [](TestDialog&, HWND window) { SendMessageW(window, WM_COMMAND, IDCANCEL, 0); };
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    dialog.calls.clear();
    dialog.script = [](TestDialog&, HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); };
    // Closing through the close box returns 1, while the IDCANCEL result from the first run is
    // kept.
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(dialog.Called("OnClose"));
    EXPECT_EQ(dialog.EndResult(), IDCANCEL);
}

// After WM_QUIT the object is cut off from its window, so later messages, whether sent directly or
// through the platform, reach no handler.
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
        const size_t callsBefore = self.calls.size();
        // Each message is answered 0 and records nothing, even IDOK in WM_COMMAND.
        for (UINT message : {UINT(WM_COMMAND), UINT(WM_CLOSE), UINT(WM_PAINT), UINT(WM_APP + 3)}) {
            EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, message, IDOK, 0), 0)
                << "message 0x" << std::hex << message;
        }
        // The platform's own handling of the close request finds no handler either.
        SendMessageW(window, WM_CLOSE, 0, 0);
        // The call count is unchanged, so neither the direct messages nor the platform's WM_CLOSE
        // reached a handler.
        EXPECT_EQ(self.calls.size(), callsBefore);
        EXPECT_TRUE(IsWindow(window));
        EndDialog(window, kEndedByScript);
    };
    // The window outlives the detach until the script itself calls EndDialog.
    EXPECT_EQ(dialog.DoModal(), kEndedByScript);
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
}

TEST(DialogTest, ModelessDefaultsDestroyTheWindowAndPostQuit) {
    TestDialog dialog;
    // Create shows the dialog modeless, so modeless() is 1.
    HWND window = dialog.Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(dialog.modeless(), 1);
    // With the default handlers, WM_CLOSE destroys the window, and the destruction posts a quit
    // message with code 0.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(dialog.Called("OnDestroy"));
    MSG quit;
    // PM_REMOVE takes the quit message off the queue, so it cannot end a later test's message
    // loop.
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

// The object leaves scope before its window does, and afterwards DWLP_USER must be 0 so the
// procedure no longer reaches the destroyed object.
TEST(DialogTest, ObjectDestroyedBeforeItsWindowIsNoLongerReached) {
    HWND window = nullptr;
    {
        TestDialog dialog;
        window = dialog.Create();
        ASSERT_NE(window, nullptr);
    }
    EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), 0);
    // With no object attached, the procedure answers 0.
    EXPECT_EQ(plinth::Dialog::StaticDialogProc(window, WM_COMMAND, IDOK, 0), 0);
    // The window is destroyed by hand, with no object left to see WM_DESTROY.
    DestroyWindow(window);
}

}  // namespace
