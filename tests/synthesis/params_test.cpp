/*
 * Checks the parameter dialog's text handling against hand-worked cases. ParseGamma reads a
 * decimal number from the start of wide text, and ParseInteger reads decimal digits of any script,
 * saturating at the int32 limits. The formatters and RestoreDefaults must reproduce the default
 * fields. GammaDenominator is checked to truncate gamma times 100000 into 32 bits, including the
 * values that wrap or fall out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synthesis/params.h"

using synthesis::ParseGamma;
using synthesis::ParseInteger;

namespace {

struct GammaCase {
    const wchar_t* text;
    double expected;
};

// The expected value is the longest prefix that reads as a decimal number, with d or D accepted as
// an exponent letter like e. Leading white space, including U+3000, is skipped. Text where no
// decimal number starts gives 0, which covers inf, nan and hex. Values too large become infinity,
// and values too small become zero.
const GammaCase kGammaCases[] = {
    {L"0.023", 0.023},
    {L"abc", 0.0},
    {L"2.5x", 2.5},
    {L"1e-2", 0.01},
    {L"1d-2", 0.01},
    {L"1D+2", 100.0},
    {L"1E2", 100.0},
    {L"inf", 0.0},
    {L"-inf", 0.0},
    {L"nan", 0.0},
    {L"0x10", 0.0},
    {L".5", 0.5},
    {L"-.5", -0.5},
    {L"+1.25", 1.25},
    {L"5.", 5.0},
    {L".", 0.0},
    {L"-", 0.0},
    {L"1e", 1.0},  // an exponent needs digits, else it is not part of the number
    {L"1e+", 1.0},
    {L"1.5e-x", 1.5},
    {L"\u3000"
     L"1.5",
     1.5},
    {L" \t\r\n\v\f2", 2.0},
    {L"\uFF12\uFF11\uFF10", 0.0},  // fullwidth digits are not digits to the double parser
    {L"1e400", std::numeric_limits<double>::infinity()},
    {L"-1e400", -std::numeric_limits<double>::infinity()},
    {L"1e-400", 0.0},
    {L"0.000000000000000000001e-320", 0.0},
    {L"123456789012345678901234567890", 123456789012345678901234567890.0},
    {L"0.1", 0.1},
    {L"2.2250738585072014e-308", 2.2250738585072014e-308},
};

TEST(ParseGamma, ReadsTheLongestNumberAtTheStart) {
    for (const auto& c : kGammaCases) {
        // The text is printed as a wide string, so a failure shows which case it was.
        EXPECT_EQ(ParseGamma(c.text), c.expected) << "text: " << testing::PrintToString(std::wstring(c.text));
    }
}

// The default's "%f" text must parse back to the very same double, so writing the defaults into
// the field and reading them back leaves gamma unchanged.
TEST(ParseGamma, DefaultTextReadsBackExactly) {
    const std::wstring text = synthesis::FormatGamma(synthesis::defaultParams.gamma);
    EXPECT_EQ(text, L"0.023000");
    EXPECT_EQ(ParseGamma(text), synthesis::defaultParams.gamma);
}

// EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked on its own.
TEST(ParseGamma, NegativeZeroKeepsItsSign) { EXPECT_TRUE(std::signbit(ParseGamma(L"-0"))); }

struct IntegerCase {
    const wchar_t* text;
    std::int32_t expected;
};

// Digits from any script count by their decimal value, and reading stops at the first non-digit.
// Results past int32 clamp to 2147483647 or -2147483648. The minimum is written as -2147483647 - 1
// because 2147483648 alone does not fit in an int.
const IntegerCase kIntegerCases[] = {
    {L"210", 210},
    {L"-1", -1},
    {L"+7", 7},
    {L"99999999999", 2147483647},
    {L"-99999999999", -2147483647 - 1},
    {L"2147483647", 2147483647},
    {L"2147483648", 2147483647},
    {L"-2147483648", -2147483647 - 1},
    {L"-2147483649", -2147483647 - 1},
    {L"\uFF12\uFF11\uFF10", 210},  // fullwidth
    {L"\u0661\u0662", 12},         // Arabic-Indic
    {L"\u0967\u0966", 10},         // Devanagari
    {L"\u1812", 2},                // Mongolian
    {L"1\uFF12", 12},              // runs mix freely
    {L"\u3000"
     L"42",
     42},
    {L"12abc", 12},
    {L"abc", 0},
    {L"", 0},
    {L"-", 0},
    {L"0x10", 0},
    {L"1.9", 1},
    {L"\u2160", 0},        // a Roman numeral is not a decimal digit
    {L"\u0669\u066A", 9},  // the run ends after nine
};

TEST(ParseInteger, ReadsDecimalDigitsOfEveryRunAndSaturates) {
    for (const auto& c : kIntegerCases) {
        EXPECT_EQ(ParseInteger(c.text), c.expected) << "text: " << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(Params, RestoreDefaultsCopiesEveryField) {
    // Every field is set away from its default first, so each copied field shows in the checks
    // below.
    synthesis::currentParams = {1.5, -1, 300, 99};
    synthesis::RestoreDefaults();
    EXPECT_EQ(synthesis::currentParams.gamma, 0.023);
    EXPECT_EQ(synthesis::currentParams.fade1, 220);
    EXPECT_EQ(synthesis::currentParams.fade2, 210);
    EXPECT_EQ(synthesis::currentParams.shift, 10);
    EXPECT_EQ(synthesis::FormatInteger(-5), L"-5");
    EXPECT_EQ(synthesis::FormatGamma(1.5), L"1.500000");
}

struct DenominatorCase {
    double gamma;
    std::uint32_t expected;
};

// The result is gamma times 100000, truncated. For 0.29 the product is 28999.999..., so 28999. For
// -0.5 it is -50000, which wraps to 4294917296. Infinities, NaN and plus or minus 1e300 give 0,
// and 1e9 gives 1e14 reduced to 32 bits.
TEST(GammaDenominator, TruncatesTheDoubleProduct) {
    const DenominatorCase cases[] = {
        {0.023, 2300},
        {1.5, 150000},
        {0.29, 28999},
        {-0.5, 4294917296u},
        {0.0, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, 0},
        {-1e300, 0},
        {1e9, static_cast<std::uint32_t>(100000000000000ULL)},
    };
    for (const auto& c : cases) EXPECT_EQ(synthesis::GammaDenominator(c.gamma), c.expected) << c.gamma;
}

}  // namespace
