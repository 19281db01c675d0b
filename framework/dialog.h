#pragma once
// Dialog: one object per dialog window, the platform's dialog procedure
// turned into virtual handlers.
#include <windows.h>
#include <shellapi.h>

namespace plinth {

// One object per dialog window: the platform's dialog procedure becomes
// virtual handlers. The object must outlive its window.
class Dialog {
public:
    Dialog(UINT templateId, HINSTANCE instance) : templateId_(templateId), instance_(instance) {}
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    virtual ~Dialog();

    // A handler's answer reaches the platform only as the dialog procedure's
    // return value; DWLP_MSGRESULT is never written here.
    virtual INT_PTR OnInitDialog(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnClose();
    virtual INT_PTR OnDestroy();
    // Non-zero lets OK / Cancel end the dialog.
    virtual INT_PTR OnOK(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnCancel(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnCommand(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnSysCommand(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnNotify(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnPaint();
    virtual INT_PTR OnSize(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR OnMove(WPARAM wParam, LPARAM lParam);
    // Not reached by DialogProc: control-colour messages go to OnMessage.
    virtual INT_PTR OnCtlColor(HDC deviceContext, HWND control);
    virtual INT_PTR OnDropFiles(HDROP drop);
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Registered with the platform; finds the object behind the window.
    static INT_PTR CALLBACK StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // DialogBoxParamW: returns the code given to EndDialog once the window is gone.
    INT_PTR DoModal(HWND owner = nullptr);
    // CreateDialogParamW: returns the window, or null when it could not be made.
    HWND Create(HWND owner = nullptr);
    // Unhooks the object from its window; later messages get the platform's
    // default dialog handling.
    void Detach();

    HWND Window() const { return window_; }
    INT_PTR EndResult() const { return endResult_; }

protected:
    UINT templateId_;
    HINSTANCE instance_;
    HWND window_ = nullptr;
    int modeless_ = 0;
    INT_PTR endResult_ = 0;

private:
    INT_PTR EndOn(INT_PTR allowed, INT_PTR code);
};

}  // namespace plinth
