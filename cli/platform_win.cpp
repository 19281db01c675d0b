// The system services the command-line tool needs, on Windows.
#include <windows.h>

#include <io.h>

#include "cli/platform.h"
#include "framework/paths.h"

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
