// The system services the command-line tool needs, on Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "cli/platform.h"
#include "framework/handles.h"
#include "framework/paths.h"
#include "framework/strings.h"

namespace cli {

namespace {

// Standard output as a handle of our own. The process's handle belongs to
// the process and must stay open; this copy is closed when its owner ends.
// Empty when there is no standard output.
plinth::UniqueKernelHandle StandardOutput() {
    const HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {};
    return plinth::UniqueKernelHandle(copy);
}

}  // namespace

std::filesystem::path PathOfArgument(const std::string& argument) {
    return std::filesystem::path(plinth::misc::FromUtf8(argument));
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// _isatty says yes to every character device, NUL among them; only a
// console answers GetConsoleMode.
bool StdoutIsTerminal() {
    const plinth::UniqueKernelHandle output = StandardOutput();
    DWORD mode = 0;
    return output && GetConsoleMode(output.get(), &mode) != 0;
}

void MakeStdoutBinary() { _setmode(_fileno(stdout), _O_BINARY); }

std::optional<plinth::misc::FileIdentity> StdoutFileIdentity() {
    const plinth::UniqueKernelHandle output = StandardOutput();
    if (!output || GetFileType(output.get()) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(output.get(), &info)) return std::nullopt;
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
