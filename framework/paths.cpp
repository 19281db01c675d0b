// Path questions answered through the file attributes of each platform.
#include "framework/paths.h"

#include <cstdio>
#include <type_traits>

#include "framework/file_attributes.h"
#include "framework/strings.h"

namespace plinth::misc {
namespace {

using Char = std::filesystem::path::value_type;

// The length of the UTF-8 character that starts at `text[i]`, or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

std::string Escaped(unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return escaped;
}

// UTF-8 bytes as they are; anything else, and control characters, escaped.
std::string EscapedText(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = Utf8Length(bytes, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            text += Escaped(byte);
            ++i;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

}  // namespace

std::wstring ToLongPath(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.size() > 260 && wide.compare(0, 4, L"\\\\?\\") != 0) return L"\\\\?\\" + wide;
    return wide;
}

bool FileExists(const std::filesystem::path& path) { return !path.empty() && ReadFileAttributes(path).has_value(); }

bool IsDirectory(const std::filesystem::path& path) {
    if (path.empty()) return false;
    const auto attributes = ReadFileAttributes(path);
    return attributes && (*attributes & kAttributeDirectory) != 0;
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto first = ReadFileIdentity(a);
    const auto second = ReadFileIdentity(b);
    return first && second && *first == *second;
}

std::filesystem::path AddTrailingSeparator(const std::filesystem::path& path) {
    const std::filesystem::path::string_type& name = path.native();
    if (name.empty()) return path;
    Char separator = Char('\\');
    auto last = name.rfind(Char('\\'));
    if (last == name.npos) {
        last = name.rfind(Char('/'));
        if (last != name.npos) separator = Char('/');
    }
    if (last == name.size() - 1) return path;
    return name + separator;
}

std::string TextOfPath(const std::filesystem::path& path) {
    // Windows names are UTF-16 text already; what is not (a lone surrogate)
    // becomes U+FFFD on the way to UTF-8.
    if constexpr (std::is_same_v<Char, wchar_t>) {
        return EscapedText(ToUtf8(path.wstring()));
    } else {
        return EscapedText(path.string());
    }
}

}  // namespace plinth::misc
