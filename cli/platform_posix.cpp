// The command-line tool's entry and system services on POSIX systems, where
// arguments and file names are UTF-8 already.
#include <unistd.h>

#include "cli/platform.h"

namespace cli {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool FolderIsWritable(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace cli

int main(int argc, char** argv) { return cli::Main(std::vector<std::string>(argv, argv + argc)); }
