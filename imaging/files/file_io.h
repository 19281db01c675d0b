#pragma once
// The few file operations whose calls differ between Windows and POSIX
// systems; file_io_win.cpp and file_io_posix.cpp, one of which CMake builds.
// ExamineOutput (output_place.h) is implemented there too.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "imaging/files/output_place.h"

namespace imaging::detail {

// Null when the file cannot be opened. Paths of any length on Windows.
std::FILE* OpenForReading(const std::filesystem::path& path);

// A new file at `path`, which must not exist yet, to become `place`'s file.
// On POSIX systems it is created with the permissions of the file it will
// replace (narrowed by the umask), so it is never readable by more people
// than that file; a new file gets the usual 0666 less the umask.
std::FILE* CreateExclusive(const std::filesystem::path& path, const OutputPlace& place);

// A device, FIFO or socket opened for writing as it is; null when it cannot be.
std::FILE* OpenStream(const std::filesystem::path& path);

// Moves to `offset` from the start, including offsets past 2 GiB. False
// when the offset is past what this platform's file positions can hold.
bool SeekTo(std::FILE* file, std::uint64_t offset);

// Everything written so far is on the disk, not only in the system's cache.
bool FlushToDisk(std::FILE* file);

// Before the rename: the new file takes the owner, group and permission
// bits of the file it replaces (POSIX; on Windows ReplaceFileWith keeps what
// the file had). False when this process may not set some of them, or the
// file system has none; the write goes on, since the file was created with
// permissions no wider than the replaced file's.
bool KeepOwnership(std::FILE* file, const OutputPlace& place);

// Renames `from` over `place`'s file. A file replaced on Windows keeps its
// attributes and security descriptor.
bool ReplaceFileWith(const std::filesystem::path& from, const OutputPlace& place);

// Best effort: there is nothing to do when it fails.
void RemoveFile(const std::filesystem::path& path);

unsigned long CurrentProcessId();

}  // namespace imaging::detail
