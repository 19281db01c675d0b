#pragma once
// The framework tests' dialog (tests/framework_test.rc): a plinth::Dialog
// that records every handler call, shown modal or modeless.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework_test_resources.h"

namespace frameworktest {

constexpr UINT kRunScript = WM_APP + 1;
constexpr UINT_PTR kWatchdogTimer = 0x5EED;
constexpr INT_PTR kTimedOut = -7;
constexpr INT_PTR kEndedByScript = 42;

struct Call {
    std::string handler;
    UINT message;  // only for OnMessage
    WPARAM wParam;
    LPARAM lParam;
};

// A modal test must never hang the suite: the dialog ends itself after a
// few seconds even when its object has been detached.
inline void CALLBACK EndStuckDialog(HWND window, UINT, UINT_PTR, DWORD) {
    KillTimer(window, kWatchdogTimer);
    EndDialog(window, kTimedOut);
}

class TestDialog : public plinth::Dialog {
public:
    TestDialog() : Dialog(IDD_TEST_DIALOG, GetModuleHandleW(nullptr)) {}

    std::vector<Call> calls;
    // A handler listed here answers this value instead of running the default.
    std::map<std::string, INT_PTR> answers;
    // Runs once the modal loop is going, from a posted message.
    std::function<void(TestDialog&, HWND)> script;
    std::function<void(HDROP)> onDrop;

    bool Called(const std::string& handler) const {
        for (const Call& call : calls) {
            if (call.handler == handler) return true;
        }
        return false;
    }
    int modeless() const { return modeless_; }

    INT_PTR OnInitDialog(WPARAM wParam, LPARAM lParam) override {
        SetTimer(window_, kWatchdogTimer, 8000, &EndStuckDialog);
        if (script) PostMessageW(window_, kRunScript, 0, 0);
        return Record("OnInitDialog", 0, wParam, lParam, [&] { return Dialog::OnInitDialog(wParam, lParam); });
    }
    INT_PTR OnClose() override {
        return Record("OnClose", 0, 0, 0, [&] { return Dialog::OnClose(); });
    }
    INT_PTR OnDestroy() override {
        return Record("OnDestroy", 0, 0, 0, [&] { return Dialog::OnDestroy(); });
    }
    INT_PTR OnOK(WPARAM wParam, LPARAM lParam) override {
        return Record("OnOK", 0, wParam, lParam, [&] { return Dialog::OnOK(wParam, lParam); });
    }
    INT_PTR OnCancel(WPARAM wParam, LPARAM lParam) override {
        return Record("OnCancel", 0, wParam, lParam, [&] { return Dialog::OnCancel(wParam, lParam); });
    }
    INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override {
        return Record("OnCommand", 0, wParam, lParam, [&] { return Dialog::OnCommand(wParam, lParam); });
    }
    INT_PTR OnSysCommand(WPARAM wParam, LPARAM lParam) override {
        return Record("OnSysCommand", 0, wParam, lParam, [&] { return Dialog::OnSysCommand(wParam, lParam); });
    }
    INT_PTR OnNotify(WPARAM wParam, LPARAM lParam) override {
        return Record("OnNotify", 0, wParam, lParam, [&] { return Dialog::OnNotify(wParam, lParam); });
    }
    INT_PTR OnPaint() override {
        return Record("OnPaint", 0, 0, 0, [&] { return Dialog::OnPaint(); });
    }
    INT_PTR OnSize(WPARAM wParam, LPARAM lParam) override {
        return Record("OnSize", 0, wParam, lParam, [&] { return Dialog::OnSize(wParam, lParam); });
    }
    INT_PTR OnMove(WPARAM wParam, LPARAM lParam) override {
        return Record("OnMove", 0, wParam, lParam, [&] { return Dialog::OnMove(wParam, lParam); });
    }
    INT_PTR OnCtlColor(HDC deviceContext, HWND control) override {
        return Record("OnCtlColor", 0, reinterpret_cast<WPARAM>(deviceContext), reinterpret_cast<LPARAM>(control),
                      [&] { return Dialog::OnCtlColor(deviceContext, control); });
    }
    INT_PTR OnDropFiles(HDROP drop) override {
        if (onDrop) onDrop(drop);
        return Record("OnDropFiles", 0, reinterpret_cast<WPARAM>(drop), 0, [&] { return Dialog::OnDropFiles(drop); });
    }
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kRunScript) {
            script(*this, window_);
            return 1;
        }
        return Record("OnMessage", message, wParam, lParam, [&] { return Dialog::OnMessage(message, wParam, lParam); });
    }

private:
    INT_PTR Record(const char* handler, UINT message, WPARAM wParam, LPARAM lParam,
                   const std::function<INT_PTR()>& byDefault) {
        calls.push_back({handler, message, wParam, lParam});
        const auto answer = answers.find(handler);
        return answer != answers.end() ? answer->second : byDefault();
    }
};

// Takes the quit message a modeless dialog's default OnDestroy posts off the
// queue, so later modal loops are not ended by it.
inline void DiscardQuitMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

// A modeless instance for tests that only send messages; the window is
// destroyed at the end, and its quit message discarded.
class ModelessDialog {
public:
    // Hidden unless painting matters: under Wine without a window manager,
    // showing and then destroying a window costs seconds.
    explicit ModelessDialog(TestDialog& dialog, bool show = false) : window_(dialog.Create()) {
        if (show) {
            ShowWindow(window_, SW_SHOWNORMAL);
            UpdateWindow(window_);
        }
    }
    ~ModelessDialog() {
        if (IsWindow(window_)) DestroyWindow(window_);
        DiscardQuitMessages();
    }
    ModelessDialog(const ModelessDialog&) = delete;
    ModelessDialog& operator=(const ModelessDialog&) = delete;
    HWND window() const { return window_; }

private:
    HWND window_;
};

}  // namespace frameworktest
