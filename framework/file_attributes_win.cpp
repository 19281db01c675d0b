// File attributes and identity from the Windows file system.
#include <windows.h>

#include "framework/file_attributes.h"
#include "framework/handles.h"
#include "framework/paths.h"

namespace plinth::misc {

std::optional<std::uint32_t> ReadFileAttributes(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(ToLongPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

std::optional<FileIdentity> ReadFileIdentity(const std::filesystem::path& path) {
    // No access rights are needed to read a handle's identity; backup
    // semantics lets the same call open a directory.
    const UniqueFile file(CreateFileW(ToLongPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace plinth::misc
