// The two field parsers on arbitrary text, checked against the C library
// wherever the two must agree: plain ASCII numbers in the "C" locale.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/strings.h"
#include "synthesis/params.h"

namespace {

// Text on which strtod and the gamma parser share their rules: ASCII with no
// letters but e and E (so no d exponents, hex, inf or nan forms).
bool ComparableForDouble(const std::string& text) {
    for (unsigned char c : text) {
        if (c == 0 || c >= 0x80) return false;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (c != 'e' && c != 'E') return false;
        }
    }
    return true;
}

bool AsciiOnly(const std::string& text) {
    for (unsigned char c : text) {
        if (c == 0 || c >= 0x80) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = plinth::misc::FromUtf8(text);
    const double gamma = synthesis::ParseGamma(wide);
    const std::int32_t integer = synthesis::ParseInteger(wide);

    if (ComparableForDouble(text)) {
        const double expected = std::strtod(text.c_str(), nullptr);
        if (!(gamma == expected || (std::isnan(gamma) && std::isnan(expected)))) std::abort();
        if (std::signbit(gamma) != std::signbit(expected)) std::abort();
    }
    if (AsciiOnly(text)) {
        errno = 0;
        long long expected = std::strtoll(text.c_str(), nullptr, 10);
        if (expected > 2147483647LL) expected = 2147483647LL;
        if (expected < -2147483648LL) expected = -2147483648LL;
        if (integer != expected) std::abort();
    }
    // The text form of any parsed gamma reads back to the same six decimals.
    if (std::isfinite(gamma) && std::fabs(gamma) < 1e15) {
        const std::wstring shown = synthesis::FormatGamma(gamma);
        if (synthesis::FormatGamma(synthesis::ParseGamma(shown)) != shown) std::abort();
    }
    return 0;
}
