#pragma once
// What the file system says about a path: its attributes, and the identity
// of the file it names. One implementation per platform.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace plinth::misc {

constexpr std::uint32_t kAttributeDirectory = 0x10;

// The file system's attributes of a path in the Windows sense (only the
// directory bit matters to callers), or nothing when the path does not exist.
std::optional<std::uint32_t> ReadFileAttributes(const std::filesystem::path& path);

// What identifies a file whatever its path is spelled like: the volume and
// the file's index on it (device and inode on POSIX systems).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> ReadFileIdentity(const std::filesystem::path& path);

}  // namespace plinth::misc
