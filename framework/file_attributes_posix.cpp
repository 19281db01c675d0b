// File attributes and identity from stat().
#include <sys/stat.h>

#include "framework/file_attributes.h"

namespace plinth::misc {

std::optional<std::uint32_t> ReadFileAttributes(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // FILE_ATTRIBUTE_NORMAL for anything that is not a directory.
    return S_ISDIR(info.st_mode) ? kAttributeDirectory : std::uint32_t{0x80};
}

std::optional<FileIdentity> ReadFileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace plinth::misc
