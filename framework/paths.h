#pragma once
// Questions about paths the same on every platform: long-path prefixes,
// existence, folders, one file under two spellings, trailing separators,
// and how a path reads in a message.
#include <filesystem>
#include <string>

namespace plinth::misc {

// Prefixes \\?\ to a path longer than 260 characters that lacks it;
// anything else passes unchanged. Only Windows' wide calls read it.
std::wstring ToLongPath(const std::filesystem::path& path);

// True for any existing file or directory; false for an empty path.
bool FileExists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);

// True when both paths name one existing file, however each is spelled
// (letter case, short forms, links, "./"); false when either is missing.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Appends the path's own kind of separator unless it already ends with one:
// judged by the last backslash, or by the last slash when there is no
// backslash; a backslash when there is neither. Empty stays empty.
std::filesystem::path AddTrailingSeparator(const std::filesystem::path& path);

// The path as UTF-8 text for a person to read. A POSIX name is bytes, not
// text: a byte that is not part of a UTF-8 character, and any control
// character, shows as \xNN, so that a message never names another file
// than the one meant, nor writes control codes to a terminal.
std::string TextOfPath(const std::filesystem::path& path);

}  // namespace plinth::misc
