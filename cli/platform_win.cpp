// The system services the command-line tool needs, on Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "cli/platform.h"
#include "framework/handles.h"
#include "framework/paths.h"
#include "framework/strings.h"

namespace cli {

std::filesystem::path PathOfArgument(const std::string& argument) {
    return std::filesystem::path(plinth::misc::FromUtf8(argument));
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// _isatty says yes to every character device, NUL among them; only a
// console answers GetConsoleMode.
bool StdoutIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void MakeStdoutBinary() { _setmode(_fileno(stdout), _O_BINARY); }

std::optional<plinth::misc::FileIdentity> StdoutFileIdentity() {
    // Owned by the process: not closed here.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) != FILE_TYPE_DISK)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(output, &info)) return std::nullopt;
    return plinth::misc::FileIdentity{info.dwVolumeSerialNumber,
                                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Windows has no access() for folders: the only reliable answer is to make a
// file there, one that vanishes when its handle closes.
bool FolderIsWritable(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    std::filesystem::path probe = plinth::misc::AddTrailingSeparator(folder);
    probe += L".duoglint-probe-" + std::to_wstring(GetCurrentProcessId());
    const plinth::UniqueFile file(CreateFileW(plinth::misc::ToLongPath(probe).c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                              nullptr));
    return static_cast<bool>(file);
}

}  // namespace cli
