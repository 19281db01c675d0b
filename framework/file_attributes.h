#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace plinth::misc {

constexpr std::uint32_t kAttributeDirectory = 0x10;

// The file system's attributes of a path in the Windows sense (only the
// directory bit matters to callers), or nothing when the path does not exist.
std::optional<std::uint32_t> ReadFileAttributes(const std::wstring& path);

}  // namespace plinth::misc
