// The command-line tool's entry and system services on Windows: arguments
// arrive as UTF-16 and are handed on as UTF-8; the console shows UTF-8 output.
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "cli/platform.h"
#include "framework/paths.h"
#include "framework/strings.h"

namespace cli {

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// Windows has no access() for folders: the only reliable answer is to make a
// file there, one that vanishes when its handle closes.
bool FolderIsWritable(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    const std::wstring probe = plinth::misc::AddTrailingSeparator(folder.wstring()) + L".duoglint-probe-" +
                               std::to_wstring(GetCurrentProcessId());
    const HANDLE file = CreateFileW(plinth::misc::ToLongPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace cli

namespace {

// The tool prints UTF-8; a console shows it as such only in code page 65001.
// The console's own code page is given back on the way out, since it belongs
// to the whole window, not to this process.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(plinth::misc::ToUtf8(argv[i]));
    const Utf8Console console;
    const int code = cli::Main(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
