// The body of a dialog program's process entry.
#include "framework/app.h"

namespace plinth {

CommandLine ParseCommandLine() { return ParseCommandLine(GetCommandLineW()); }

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
}  // namespace plinth
