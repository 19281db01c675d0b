// Subclassing a dialog's child control, and putting its own procedure back.
#include "framework/control.h"

namespace plinth {

Control::Control(HWND parent, int id) : id_(id), parent_(parent), window_(GetDlgItem(parent, id)) {
    previousUserData_ = GetWindowLongPtrW(window_, GWLP_USERDATA);
    // The object must be findable before SubclassProc can receive anything.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previousProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Control::SubclassProc));
}

Control::~Control() {
    if (window_ == nullptr || !IsWindow(window_)) return;
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    // If someone subclassed the control after us, SubclassProc may still be in
    // their chain: an empty user slot makes it answer 0 instead of reaching a
    // destroyed object.
    if (GetWindowLongPtrW(window_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, previousUserData_);
    }
}

LRESULT Control::OnNotify(WPARAM, LPARAM) { return 0; }
LRESULT Control::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

LRESULT Control::Dispatch(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) return OnNotify(wParam, lParam);
    return WindowProc(message, wParam, lParam);
}

LRESULT CALLBACK Control::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (control == nullptr) return 0;
    return control->Dispatch(window, message, wParam, lParam);
}

LRESULT Control::CallPrevious(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(previousProc_, window_, message, wParam, lParam);
}

}  // namespace plinth
