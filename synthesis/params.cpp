// The parameters' defaults, text forms and the dialog fields' parsers.
#include "synthesis/params.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "framework/decimal.h"

namespace synthesis {

const SynthesisParams defaultParams{};
SynthesisParams currentParams = defaultParams;

void RestoreDefaults() { currentParams = defaultParams; }

std::wstring FormatGamma(double gamma) {
    // Formatted through the narrow C library in the "C" locale: the wide
    // printf of different C libraries disagree on nothing here, but a plain
    // snprintf keeps the result independent of the stdio flavour.
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, "%f", gamma);
    if (n < 0) return L"";
    if (static_cast<size_t>(n) >= sizeof buffer) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), "%f", gamma);
        big.resize(static_cast<size_t>(n));
        return std::wstring(big.begin(), big.end());
    }
    return std::wstring(buffer, buffer + n);
}

std::wstring FormatInteger(std::int32_t value) { return std::to_wstring(value); }

bool IsFieldSpace(wchar_t c) {
    // The characters the Windows C library classifies as space.
    switch (static_cast<std::uint32_t>(c)) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

size_t SkipSpace(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsFieldSpace(text[i])) ++i;
    return i;
}

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Value 0..9 of a decimal digit from any of the eighteen digit runs, or -1.
int DigitValue(wchar_t c) {
    static const std::uint32_t kZeros[] = {
        0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
        0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10,
    };
    const auto code = static_cast<std::uint32_t>(c);
    for (std::uint32_t zero : kZeros) {
        if (code >= zero && code < zero + 10) return static_cast<int>(code - zero);
    }
    return -1;
}

}  // namespace

namespace {

// The digits of a decimal number in the plain form from_chars reads, which
// is correctly rounded and locale-free on every platform.
struct Mantissa {
    std::string text;
    std::size_t digits = 0;         // all of them, before and after the point
    std::size_t integerDigits = 0;  // before the point
    // Position of the first non-zero digit among all digits, to tell
    // overflow from underflow; nothing when every digit is zero.
    std::optional<long long> leadingPosition;
};

// Reads digits, then a point and digits, from `i`; the point counts only
// with a digit on either side of it. Returns the position after them.
std::size_t ReadMantissa(const std::wstring& text, std::size_t i, Mantissa* mantissa) {
    const auto take = [&](std::wstring::value_type c) {
        if (c != L'0' && !mantissa->leadingPosition) {
            mantissa->leadingPosition = static_cast<long long>(mantissa->digits);
        }
        mantissa->text += static_cast<char>(c);
        ++mantissa->digits;
    };
    while (i < text.size() && IsAsciiDigit(text[i])) take(text[i++]);
    mantissa->integerDigits = mantissa->digits;
    if (i >= text.size() || text[i] != L'.') return i;
    std::size_t j = i + 1;
    const std::size_t before = mantissa->text.size();
    mantissa->text += '.';
    while (j < text.size() && IsAsciiDigit(text[j])) take(text[j++]);
    if (mantissa->digits == 0) {
        mantissa->text.resize(before);
        return i;
    }
    return j;
}

// An exponent introduced by e, E, d or D, with an optional sign and at
// least one digit; nothing when the text there is not one. Huge exponents
// are capped, which keeps their meaning (overflow or underflow).
std::optional<long long> ReadExponent(const std::wstring& text, std::size_t i) {
    if (i >= text.size() || (text[i] != L'e' && text[i] != L'E' && text[i] != L'd' && text[i] != L'D'))
        return std::nullopt;
    std::size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) {
        negative = text[j] == L'-';
        ++j;
    }
    if (j >= text.size() || !IsAsciiDigit(text[j])) return std::nullopt;
    long long exponent = 0;
    for (; j < text.size() && IsAsciiDigit(text[j]); ++j) {
        if (exponent < 100000000) exponent = exponent * 10 + (text[j] - L'0');
    }
    return negative ? -exponent : exponent;
}

}  // namespace

double ParseGamma(const std::wstring& text) {
    std::size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    Mantissa mantissa;
    i = ReadMantissa(text, i, &mantissa);
    if (mantissa.digits == 0) return 0.0;
    const long long exponent = ReadExponent(text, i).value_or(0);
    std::string number = mantissa.text;
    if (exponent != 0) number += 'e' + std::to_string(exponent);
    double value = 0.0;
    const auto result = plinth::misc::ReadDouble(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as the C library does.
        const long long magnitude =
            static_cast<long long>(mantissa.integerDigits) - mantissa.leadingPosition.value_or(0) + exponent;
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

std::int32_t ParseInteger(const std::wstring& text) {
    size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit < 0) break;
        value = value * 10 + digit;
        if (value > limit) value = limit;  // saturate, keep consuming digits
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::uint32_t GammaDenominator(double gamma) {
    const double product = gamma * 100000.0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(product) || product >= 9223372036854775808.0 || product < -9223372036854775808.0) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(product)));
}

}  // namespace synthesis
