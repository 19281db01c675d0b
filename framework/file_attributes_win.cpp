#include <windows.h>

#include "framework/file_attributes.h"
#include "framework/paths.h"

namespace plinth::misc {

std::optional<std::uint32_t> ReadFileAttributes(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(ToLongPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

}  // namespace plinth::misc
