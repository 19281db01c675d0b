// Path questions answered through the file attributes of each platform.
#include "framework/paths.h"

#include "framework/file_attributes.h"

namespace plinth::misc {

std::wstring ToLongPath(const std::wstring& path) {
    if (path.size() > 260 && path.compare(0, 4, L"\\\\?\\") != 0) return L"\\\\?\\" + path;
    return path;
}

bool FileExists(const wchar_t* path) {
    if (path == nullptr) return false;
    return ReadFileAttributes(path).has_value();
}

bool IsDirectory(const wchar_t* path) {
    if (!FileExists(path)) return false;
    const auto attributes = ReadFileAttributes(path);
    return attributes && (*attributes & kAttributeDirectory) != 0;
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
    const auto first = ReadFileIdentity(a);
    const auto second = ReadFileIdentity(b);
    return first && second && *first == *second;
}

std::wstring AddTrailingSeparator(const std::wstring& path) {
    if (path.empty()) return path;
    wchar_t separator = L'\\';
    size_t last = path.rfind(L'\\');
    if (last == std::wstring::npos) {
        last = path.rfind(L'/');
        if (last != std::wstring::npos) separator = L'/';
    }
    if (last == path.size() - 1) return path;
    return path + separator;
}

}  // namespace plinth::misc
