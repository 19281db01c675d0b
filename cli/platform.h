#pragma once
// What the command-line tool needs from the system it runs on: one file per
// platform implements it (platform_posix.cpp, platform_win.cpp).
#include <filesystem>
#include <optional>
#include <string>

#include "framework/file_attributes.h"

namespace cli {

// A file name from the command line as a path, the one place an argument
// becomes one: the bytes as they are on POSIX systems, where a name need not
// be UTF-8; on Windows the UTF-8 form the entry made of the wide argument.
std::filesystem::path PathOfArgument(const std::string& argument);

// A progress line is shown only to a person watching a terminal.
bool StderrIsTerminal();

// A PNG is never written onto a terminal (a console on Windows).
bool StdoutIsTerminal();

// Standard output takes bytes as they are (Windows would turn every \n into
// \r\n).
void MakeStdoutBinary();

// The file standard output is redirected to, when it is one.
std::optional<plinth::misc::FileIdentity> StdoutFileIdentity();

// Whether a new file can be created in `folder`, asked before anything is
// written so that one bad target among several leaves nothing behind.
bool FolderIsWritable(const std::filesystem::path& folder);

}  // namespace cli
