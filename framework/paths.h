#pragma once
// Questions about paths the same on every platform: long-path prefixes,
// existence, folders, one file under two spellings, trailing separators.
#include <string>

namespace plinth::misc {

// Prefixes \\?\ to a path longer than 260 characters that lacks it;
// anything else passes unchanged.
std::wstring ToLongPath(const std::wstring& path);

// True for any existing file or directory; false for a null path.
bool FileExists(const wchar_t* path);
bool IsDirectory(const wchar_t* path);

// True when both paths name one existing file, however each is spelled
// (letter case, short forms, links, "./"); false when either is missing.
bool IsSameFile(const std::wstring& a, const std::wstring& b);

// Appends the path's own kind of separator unless it already ends with one:
// judged by the last backslash, or by the last slash when there is no
// backslash; a backslash when there is neither. Empty stays empty.
std::wstring AddTrailingSeparator(const std::wstring& path);

}  // namespace plinth::misc
