#pragma once
// Control: one child control of a dialog, subclassed so that an object
// handles its messages.
#include <windows.h>

namespace plinth {

// Attaches an object to one child control of a dialog by replacing the
// control's window procedure; derived classes handle its messages.
class Control {
public:
    Control(HWND parent, int id);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    // Puts the previous window procedure back.
    virtual ~Control();

    virtual LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    // The base answers 0 and does not forward: a derived class that wants the
    // control's own behaviour calls CallPrevious.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int Id() const { return id_; }
    HWND Parent() const { return parent_; }
    HWND Window() const { return window_; }
    WNDPROC PreviousProc() const { return previousProc_; }

protected:
    // CallWindowProcW with the procedure that was there before subclassing.
    LRESULT CallPrevious(UINT message, WPARAM wParam, LPARAM lParam);

    int id_;
    HWND parent_;
    HWND window_;
    WNDPROC previousProc_ = nullptr;

private:
    LONG_PTR previousUserData_ = 0;
};

}  // namespace plinth
