// File operations on POSIX systems, where paths are UTF-8.
#include <unistd.h>

#include <limits>

#include "framework/strings.h"
#include "imaging/file_io.h"

namespace imaging::detail {

std::FILE* OpenForReading(const std::wstring& path) { return std::fopen(plinth::misc::ToUtf8(path).c_str(), "rb"); }

std::FILE* OpenForWriting(const std::wstring& path) { return std::fopen(plinth::misc::ToUtf8(path).c_str(), "wb"); }

bool SeekTo(std::FILE* file, std::uint64_t offset) {
    // off_t is 32 bits in a 32-bit build without large-file support: an
    // offset past it would wrap to somewhere inside the file.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
    return std::rename(plinth::misc::ToUtf8(from).c_str(), plinth::misc::ToUtf8(to).c_str()) == 0;
}

void RemoveFile(const std::wstring& path) { std::remove(plinth::misc::ToUtf8(path).c_str()); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace imaging::detail
