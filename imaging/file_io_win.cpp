// File operations on Windows: wide paths, long ones through the \\?\ prefix.
#include <io.h>
#include <windows.h>

#include "framework/paths.h"
#include "imaging/file_io.h"

namespace imaging::detail {

std::FILE* OpenForReading(const std::wstring& path) {
    return _wfopen(plinth::misc::ToLongPath(path).c_str(), L"rb");
}

std::FILE* OpenForWriting(const std::wstring& path) {
    return _wfopen(plinth::misc::ToLongPath(path).c_str(), L"wb");
}

bool SeekTo(std::FILE* file, std::uint64_t offset) {
    // _fseeki64 takes a signed 64-bit offset, so a larger value would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool FlushToDisk(std::FILE* file) {
    // The C runtime's buffer must reach the system first, or FlushFileBuffers would miss it.
    if (std::fflush(file) != 0) return false;
    // Owned by the C runtime's FILE, which closes it.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
    // WRITE_THROUGH makes the call return only once the move is on the disk.
    return MoveFileExW(plinth::misc::ToLongPath(from).c_str(), plinth::misc::ToLongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::wstring& path) { DeleteFileW(plinth::misc::ToLongPath(path).c_str()); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace imaging::detail
