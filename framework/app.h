#pragma once
// DialogApp and the process entry of a dialog program: the application
// object's calls in order, and the command line they are handed.
#include <windows.h>

#include "framework/command_line.h"

namespace plinth {

// A program derives one class from this and defines one process-wide object
// of it; the entry (RunDialogApp) drives it through the virtual calls below.
class DialogApp {
public:
    DialogApp() = default;
    DialogApp(const DialogApp&) = delete;
    DialogApp& operator=(const DialogApp&) = delete;
    virtual ~DialogApp() = default;

    virtual bool InitInstance() { return true; }
    // The command line stays alive until Run has returned.
    virtual bool Run(CommandLine* commandLine, int showCommand) = 0;
    virtual void ExitInstance() {}

    HINSTANCE Instance() const { return instance_; }

private:
    friend int RunDialogApp(DialogApp& app, HINSTANCE instance, int showCommand);
    HINSTANCE instance_ = nullptr;
};

// The body of the process entry, separate from wWinMain so that it can be
// driven without starting a process. Returns the process exit code: 1 when
// Run answered true, 0 when it answered false or InitInstance refused.
int RunDialogApp(DialogApp& app, HINSTANCE instance, int showCommand);

// The running process's command line (GetCommandLineW), read by the
// framework's own rules.
CommandLine ParseCommandLine();

}  // namespace plinth

// Defines the process entry for `app`, a DialogApp-derived object with static
// storage. The executable must be linked with -municode for wWinMain.
#define PLINTH_DIALOG_APP_ENTRY(app)                                             \
    int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) { \
        return ::plinth::RunDialogApp((app), instance, showCommand);             \
    }
