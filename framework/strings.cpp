// Formatting wide strings the same on every platform, and UTF-8 <-> wide.
#include "framework/strings.h"

#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace plinth::misc {
namespace {

// Rewrites unqualified %s and %c as %ls and %lc, so the same format reads
// wide arguments with any conforming wide printf.
std::wstring WidenConversions(const wchar_t* format) {
    std::wstring result;
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        result += *p;
        if (*p != L'%') continue;
        ++p;
        // A doubled percent sign is copied whole, so its second % is not read as the start of
        // another conversion.
        if (*p == L'%') {
            result += *p;
            continue;
        }
        // flags, width, precision
        while (*p != L'\0' && std::wcschr(L"-+ #0123456789.*", *p) != nullptr) result += *p++;
        // Any length qualifier (as in %hs or %ls) leaves the conversion as written; only a bare %s
        // or %c gains the l, so "%-8s" becomes "%-8ls" while "%hs" stays.
        bool qualified = false;
        while (*p != L'\0' && std::wcschr(L"hlLqjztwI", *p) != nullptr) {
            result += *p++;
            qualified = true;
        }
        // A format that ends in the middle of a conversion stops here, because the loop's ++p
        // would otherwise step past the terminator.
        if (*p == L'\0') break;
        if (!qualified && (*p == L's' || *p == L'c')) result += L'l';
        result += *p;
    }
    return result;
}

}  // namespace

std::wstring FormatString(const wchar_t* format, ...) {
    if (format == nullptr) return std::wstring();
    const std::wstring portable = WidenConversions(format);
    // The wide printf family cannot measure its output, so grow until the
    // text fits; the cap stops a format that can never succeed.
    std::vector<wchar_t> buffer(512);
    for (;;) {
        va_list args;
        // Each attempt starts the argument list afresh, since vswprintf uses it up.
        va_start(args, format);
        const int n = std::vswprintf(buffer.data(), buffer.size(), portable.c_str(), args);
        va_end(args);
        // vswprintf gives a negative count when the text does not fit, so success needs a
        // non-negative count below the buffer size, which leaves room for the terminator.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data());
        // Starting from 512, the buffer doubles 17 times before it reaches 2^26 characters; past
        // that the result is an empty string.
        if (buffer.size() >= (size_t{1} << 26)) return std::wstring();
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = static_cast<std::uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            code &= 0xFFFF;
            // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600.
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
                const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // Unpaired surrogates, and values above U+10FFFF where wchar_t is wider, become U+FFFD,
        // which is written as EF BF BD.
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        std::uint32_t code = 0xFFFD;
        size_t length = 1;
        const unsigned char lead = s[i];
        size_t extra = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead of 0xF8 or above, becomes one U+FFFD and uses
            // up one byte.
            code = 0xFFFD;
        }
        if (extra > 0) {
            // Every continuation byte must lie inside the text, so a truncated sequence at the end
            // is rejected.
            bool valid = i + extra < n;
            for (size_t k = 1; valid && k <= extra; ++k) {
                if ((s[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    code = (code << 6) | (s[i + k] & 0x3F);
            }
            // The minimum rejects overlong forms. C0 80 decodes to 0, which is below 0x80, so it
            // becomes U+FFFD with only the lead byte used; the 80 then gives a second U+FFFD.
            if (valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                length = extra + 1;
            } else {
                code = 0xFFFD;
            }
        }
        i += length;
        // Where wchar_t has two bytes, U+1F600 is split into a surrogate pair: 0xF600 gives D83D
        // and DE00.
        if (sizeof(wchar_t) == 2 && code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (code >> 10));
            out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code);
        }
    }
    return out;
}

}  // namespace plinth::misc
