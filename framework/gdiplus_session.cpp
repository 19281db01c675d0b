// Starting and ending the GDI+ session.
#include "framework/gdiplus_session.h"

#include <objidl.h>
#include <gdiplus.h>

namespace plinth::misc {

InitGDIPlus::InitGDIPlus() {
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

InitGDIPlus::~InitGDIPlus() {
    // A failed start leaves the token at 0; there is then no session to end.
    if (token_ != 0) Gdiplus::GdiplusShutdown(token_);
}

}  // namespace plinth::misc
