// The system services the command-line tool needs, on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include "cli/platform.h"

namespace cli {

// The argument is returned unchanged: no encoding conversion happens here.
std::filesystem::path PathOfArgument(const std::string& argument) { return argument; }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

// Nothing to do: POSIX streams do not translate newlines.
void MakeStdoutBinary() {}

std::optional<plinth::misc::FileIdentity> StdoutFileIdentity() {
    struct stat info {};
    // Only a regular file yields an identity. A pipe, a terminal or a failed fstat gives nothing.
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return plinth::misc::FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool FolderIsWritable(const std::filesystem::path& folder) {
    std::error_code error;
    // Creating an entry needs write and search permission on the folder. The error_code form of
    // is_directory returns false instead of throwing.
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace cli
