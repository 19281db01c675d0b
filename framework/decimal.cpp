// Decimal text to double: the standard library's reader, or the C
// library's where the standard library has none.
#include "framework/decimal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace plinth::misc {

#ifndef __EMSCRIPTEN__

std::from_chars_result ReadDouble(const char* begin, const char* end, double& value) {
    return std::from_chars(begin, end, value, std::chars_format::general);
}

#else

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipDigits(const char* p, const char* end) {
    while (p != end && IsDigit(*p)) ++p;
    return p;
}

// The end of the longest prefix in from_chars' decimal form, or `begin`
// when there is none.
const char* DecimalEnd(const char* begin, const char* end) {
    const char* p = begin;
    if (p != end && *p == '-') ++p;
    const char* digits = p;
    p = SkipDigits(p, end);
    bool any = p != digits;
    if (p != end && *p == '.') {
        const char* fraction = p + 1;
        const char* afterFraction = SkipDigits(fraction, end);
        any = any || afterFraction != fraction;
        p = afterFraction;
    }
    if (!any) return begin;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent != end && (*exponent == '+' || *exponent == '-')) ++exponent;
        const char* afterExponent = SkipDigits(exponent, end);
        if (afterExponent != exponent) p = afterExponent;
    }
    return p;
}

}  // namespace

// musl's strtod, which emscripten's C library is, rounds correctly, and
// its locale is always "C".
std::from_chars_result ReadDouble(const char* begin, const char* end, double& value) {
    const char* numberEnd = DecimalEnd(begin, end);
    if (numberEnd == begin) return {begin, std::errc::invalid_argument};
    const std::string number(begin, numberEnd);
    errno = 0;
    const double read = std::strtod(number.c_str(), nullptr);
    // As from_chars: a result too large or too small for a double leaves
    // `value` as it was (strtod also flags subnormal results, which count).
    if (errno == ERANGE && (read == 0.0 || std::isinf(read))) return {numberEnd, std::errc::result_out_of_range};
    value = read;
    return {numberEnd, std::errc()};
}

#endif

}  // namespace plinth::misc
