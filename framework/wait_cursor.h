#pragma once
// Windows only: the hourglass for work that keeps the user-interface thread
// busy, put back however the work ends.
#include <windows.h>

namespace plinth {

// Shows the system's wait cursor from construction to destruction. The
// thread pumps no messages meanwhile, so no WM_SETCURSOR replaces it; the
// destructor gives back the cursor that was showing before.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

}  // namespace plinth
