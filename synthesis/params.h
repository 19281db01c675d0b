#pragma once
// The four synthesis parameters, their defaults and the one current set,
// and their text forms as the dialog's fields show and read them.
#include <cstdint>
#include <string>

namespace synthesis {

// The four numbers that steer the merge. The integers are entered and shown
// as signed decimals, but all arithmetic reads their 32 bits as unsigned.
struct SynthesisParams {
    double gamma = 0.023;
    std::int32_t fade1 = 220;
    std::int32_t fade2 = 210;
    std::int32_t shift = 10;
};

extern const SynthesisParams defaultParams;
extern SynthesisParams currentParams;

void RestoreDefaults();

// Text forms shown in the parameter fields: "%f" and "%d".
std::wstring FormatGamma(double gamma);
std::wstring FormatInteger(std::int32_t value);

// Field parsers. Both skip leading white space (including U+3000) and read
// the longest number at the start of the text, ignoring the rest.
// ParseGamma: optional sign, ASCII digits with '.', optional exponent
// introduced by e, E, d or D; no hex, inf or nan forms; 0.0 when nothing
// numeric begins the text.
double ParseGamma(const std::wstring& text);
// ParseInteger: optional sign and decimal digits of any of the common
// Unicode digit blocks (fullwidth included); saturates at the 32-bit range;
// 0 when no digit begins the text.
std::int32_t ParseInteger(const std::wstring& text);

bool IsFieldSpace(wchar_t c);

// The gamma chunk value (and GDI+ gamma property denominator): gamma scaled
// by 100000, rounded to double, truncated to a signed 64-bit integer, low 32
// bits kept; 0 when not finite or beyond the 64-bit range.
std::uint32_t GammaDenominator(double gamma);

}  // namespace synthesis
