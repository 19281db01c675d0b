// The system services the command-line tool needs, on POSIX systems.
#include <unistd.h>

#include "cli/platform.h"

namespace cli {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool FolderIsWritable(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace cli
