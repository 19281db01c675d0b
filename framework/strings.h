#pragma once
// Wide-string helpers: printf-style formatting and UTF-8 conversion.
#include <string>

namespace plinth::misc {

// printf-style formatting into a wide string. "%s" and "%c" take wide
// arguments on every platform, as Windows' wide printf does. An absent
// format gives an empty string; results of any length are produced whole.
std::wstring FormatString(const wchar_t* format, ...);

// UTF-8 <-> wide (UTF-16 on Windows, UTF-32 elsewhere). Invalid input
// becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace plinth::misc
