// The command-line tool's process entry on Windows: arguments arrive as
// UTF-16 and are handed on as UTF-8, and the console shows UTF-8 output.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/main.h"
#include "framework/strings.h"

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
