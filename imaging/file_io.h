#pragma once
// The few file operations whose calls differ between Windows and POSIX
// systems; file_io_win.cpp and file_io_posix.cpp, one of which CMake builds.
#include <cstdint>
#include <cstdio>
#include <string>

namespace imaging::detail {

// Null when the file cannot be opened. Paths of any length on Windows.
std::FILE* OpenForReading(const std::wstring& path);
std::FILE* OpenForWriting(const std::wstring& path);

// Moves to `offset` from the start, including offsets past 2 GiB. False
// when the offset is past what this platform's file positions can hold.
bool SeekTo(std::FILE* file, std::uint64_t offset);

// Everything written so far is on the disk, not only in the system's cache.
bool FlushToDisk(std::FILE* file);

// Renames `from` over `to`, replacing `to` if it exists.
bool ReplaceFileWith(const std::wstring& from, const std::wstring& to);

// Best effort: there is nothing to do when it fails.
void RemoveFile(const std::wstring& path);

unsigned long CurrentProcessId();

}  // namespace imaging::detail
