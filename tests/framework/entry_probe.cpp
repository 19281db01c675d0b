// A real process built on the framework's entry. Its exit code shows which
// application calls ran: option /refuse makes InitInstance answer false and
// /fail makes Run answer false; a call that must not happen exits with 3 or
// 4. Option /tokens=FILE writes the tokens Run was handed to FILE, one UTF-8
// line each.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "framework/app.h"
#include "framework/strings.h"

namespace {

bool HasOption(const plinth::CommandLine& commandLine, const wchar_t* option) {
    return std::find(commandLine.options.begin(), commandLine.options.end(), option) != commandLine.options.end();
}

void WriteTokens(const plinth::CommandLine& commandLine) {
    const std::wstring prefix = L"tokens=";
    for (const std::wstring& option : commandLine.options) {
        if (option.compare(0, prefix.size(), prefix) != 0) continue;
        std::ofstream out(option.substr(prefix.size()).c_str(), std::ios::binary);
        for (const std::wstring& token : commandLine.tokens) out << plinth::misc::ToUtf8(token) << '\n';
    }
}

class ProbeApp : public plinth::DialogApp {
public:
    bool InitInstance() override {
        refused_ = HasOption(plinth::ParseCommandLine(), L"refuse");
        return !refused_;
    }
    bool Run(plinth::CommandLine* commandLine, int) override {
        if (refused_ || Instance() != GetModuleHandleW(nullptr)) ExitProcess(3);
        WriteTokens(*commandLine);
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
