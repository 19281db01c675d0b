// Handing a dialog's messages to its object, and ending modal and modeless
// dialogs.
#include "framework/dialog.h"

namespace plinth {

Dialog::~Dialog() {
    // A window that outlives its object must not keep reaching it.
    if (window_ != nullptr && IsWindow(window_) &&
        GetWindowLongPtrW(window_, DWLP_USER) == reinterpret_cast<LONG_PTR>(this)) {
        Detach();
    }
}

INT_PTR Dialog::OnInitDialog(WPARAM, LPARAM) { return 1; }

INT_PTR Dialog::OnClose() {
    if (modeless_ != 0) {
        DestroyWindow(window_);
    } else {
        EndDialog(window_, 1);
    }
    return 1;
}

INT_PTR Dialog::OnDestroy() {
    if (modeless_ == 1) PostQuitMessage(0);
    return 1;
}

INT_PTR Dialog::OnOK(WPARAM, LPARAM) { return 1; }
INT_PTR Dialog::OnCancel(WPARAM, LPARAM) { return 1; }
INT_PTR Dialog::OnCommand(WPARAM, LPARAM) { return 0; }
INT_PTR Dialog::OnSysCommand(WPARAM, LPARAM) { return 0; }
INT_PTR Dialog::OnNotify(WPARAM, LPARAM) { return 0; }
INT_PTR Dialog::OnPaint() { return 0; }
INT_PTR Dialog::OnSize(WPARAM, LPARAM) { return 0; }
INT_PTR Dialog::OnMove(WPARAM, LPARAM) { return 0; }

INT_PTR Dialog::OnCtlColor(HDC deviceContext, HWND) {
    SetBkMode(deviceContext, TRANSPARENT);
    return 1;
}

INT_PTR Dialog::OnDropFiles(HDROP) { return 0; }
INT_PTR Dialog::OnMessage(UINT, WPARAM, LPARAM) { return 0; }

INT_PTR Dialog::EndOn(INT_PTR allowed, INT_PTR code) {
    if (allowed == 0) return 0;
    endResult_ = code;
    EndDialog(window_, code);
    return 1;
}

INT_PTR Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY: return OnDestroy();
    case WM_MOVE: return OnMove(wParam, lParam);
    case WM_SIZE: return OnSize(wParam, lParam);
    case WM_PAINT: return OnPaint();
    case WM_CLOSE: return OnClose();
    case WM_QUIT: Detach(); return 1;
    case WM_NOTIFY: return OnNotify(wParam, lParam);
    case WM_INITDIALOG:
        window_ = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return OnInitDialog(wParam, lParam);
    case WM_COMMAND:
        // The notification code in the high word is ignored on purpose:
        // a button with id 1 or 2 ends the dialog however it reports.
        switch (LOWORD(wParam)) {
        case IDOK: return EndOn(OnOK(wParam, lParam), IDOK);
        case IDCANCEL: return EndOn(OnCancel(wParam, lParam), IDCANCEL);
        default: return OnCommand(wParam, lParam);
        }
    case WM_SYSCOMMAND: return OnSysCommand(wParam, lParam);
    case WM_DROPFILES: return OnDropFiles(reinterpret_cast<HDROP>(wParam));
    default: return OnMessage(message, wParam, lParam);
    }
}

INT_PTR CALLBACK Dialog::StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when the user
    // slot is still empty; they get the platform's default handling.
    Dialog* dialog = message == WM_INITDIALOG ? reinterpret_cast<Dialog*>(lParam)
                                              : reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (dialog == nullptr) return 0;
    return dialog->DialogProc(window, message, wParam, lParam);
}

INT_PTR Dialog::DoModal(HWND owner) {
    modeless_ = 0;
    return DialogBoxParamW(instance_, MAKEINTRESOURCEW(templateId_), owner, StaticDialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND Dialog::Create(HWND owner) {
    modeless_ = 1;
    return CreateDialogParamW(instance_, MAKEINTRESOURCEW(templateId_), owner, StaticDialogProc,
                              reinterpret_cast<LPARAM>(this));
}

void Dialog::Detach() {
    SetWindowLongPtrW(window_, DWLP_USER, 0);
    window_ = nullptr;
}

}  // namespace plinth
