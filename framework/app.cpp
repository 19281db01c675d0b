#include "framework/app.h"

#include <objidl.h>
#include <gdiplus.h>

namespace plinth {

int RunDialogApp(DialogApp& app, HINSTANCE instance, int showCommand) {
    // wWinMain's own command-line argument is ignored: the parser needs the
    // whole line, program path included, which only GetCommandLineW gives.
    CommandLine commandLine = ParseCommandLine();
    app.instance_ = instance;
    if (!app.InitInstance()) return 0;
    const int result = app.Run(&commandLine, showCommand) ? 1 : 0;
    app.ExitInstance();
    return result;
}

namespace misc {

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

}  // namespace misc
}  // namespace plinth
