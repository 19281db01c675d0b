#pragma once
// What the command-line tool needs from the system it runs on: one file per
// platform implements it (platform_posix.cpp, platform_win.cpp).
#include <filesystem>

namespace cli {

// A progress line is shown only to a person watching a terminal.
bool StderrIsTerminal();

// Whether a new file can be created in `folder`, asked before anything is
// written so that one bad target among several leaves nothing behind.
bool FolderIsWritable(const std::filesystem::path& folder);

}  // namespace cli
