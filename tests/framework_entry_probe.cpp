// A real process built on the framework's entry. Its exit code shows which
// application calls ran: option /refuse makes InitInstance answer false and
// /fail makes Run answer false; a call that must not happen exits with 3 or 4.
#include <windows.h>

#include <algorithm>

#include "framework/app.h"

namespace {

bool HasOption(const plinth::CommandLine& commandLine, const wchar_t* option) {
    return std::find(commandLine.options.begin(), commandLine.options.end(), option) !=
           commandLine.options.end();
}

class ProbeApp : public plinth::DialogApp {
public:
    bool InitInstance() override {
        refused_ = HasOption(plinth::ParseCommandLine(), L"refuse");
        return !refused_;
    }
    bool Run(plinth::CommandLine* commandLine, int) override {
        if (refused_ || Instance() != GetModuleHandleW(nullptr)) ExitProcess(3);
        return !HasOption(*commandLine, L"fail");
    }
    void ExitInstance() override {
        if (refused_) ExitProcess(4);
    }

private:
    bool refused_ = false;
};

ProbeApp theApp;

}  // namespace

PLINTH_DIALOG_APP_ENTRY(theApp)
