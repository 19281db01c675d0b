// CommandLine from a whole command line: tokens split by the framework's
// quoting rules, then sorted into options and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/command_line.h"

namespace {

using Strings = std::vector<std::wstring>;

struct ParseCase {
    const wchar_t* line;  // after the program path
    Strings options;
    Strings files;
};

// Each row pins down one parsing rule. A token starting with - or / becomes an option without that
// character, and -- ends the options, so later tokens are files. --x and //x give neither option
// nor file. A quote may open mid-token and runs to the end of the line if unclosed. A tab does not
// separate tokens, and an empty quoted pair gives no token.
const ParseCase kParseCases[] = {
    {L"a.png b.png", {}, {L"a.png", L"b.png"}},
    {L"\"C:\\My Pictures\\a.png\" b.png", {}, {L"C:\\My Pictures\\a.png", L"b.png"}},
    {L"\"C:\\dir\\\" x", {}, {L"C:\\dir\\", L"x"}},
    {L"\"a b", {}, {L"a b"}},
    {L"\"a\"b c\"", {}, {L"a\"b c"}},
    {L"-x /y a.png -z", {L"x", L"y"}, {L"a.png", L"-z"}},
    {L"-a \"-b c\" d", {L"a", L"b c"}, {L"d"}},
    {L"-- -a.png", {}, {L"-a.png"}},
    {L"--x y", {}, {L"y"}},
    {L"//x y", {}, {L"y"}},
    {L"-", {L""}, {}},
    {L"/", {L""}, {}},
    {L"name=\"a b\"", {}, {L"name=a b"}},
    {L"a\" b\"", {}, {L"a b"}},
    {L"x=\"a\\\"b\"", {}, {L"x=a\"b"}},
    {L"x=\"a\\\\\" y\"", {}, {L"x=a\" y"}},
    {L"say=\\\"hi\\\"", {}, {L"say=\\\"hi\\\""}},
    {L"\"\"", {}, {}},
    {L"a\"b c", {}, {L"ab c"}},
    {L"   a    b   ", {}, {L"a", L"b"}},
    {L"a\tb", {}, {L"a\tb"}},
    {L"\"\" x", {}, {L"x"}},
    {L"\"a\" \"b\"", {}, {L"a", L"b"}},
    {L"", {}, {}},
};

TEST(ParseCommandLine, SortsTokensByTheFrameworkRules) {
    for (const auto& c : kParseCases) {
        // A program path is prefixed because the parser sets the first token aside.
        const std::wstring line = std::wstring(L"C:\\app\\Duoglint.exe ") + c.line;
        const plinth::CommandLine parsed = plinth::ParseCommandLine(line.c_str());
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        EXPECT_EQ(parsed.options, c.options);
        EXPECT_EQ(parsed.files, c.files);
    }
}

TEST(ParseCommandLine, TokensKeepEverythingAfterTheProgramPath) {
    const auto parsed = plinth::ParseCommandLine(L"\"C:\\Program Files\\D.exe\" -x -- a");
    // The program path is dropped, but -- is kept, because tokens hold every token after the
    // program path.
    EXPECT_EQ(parsed.tokens, (Strings{L"-x", L"--", L"a"}));
    EXPECT_TRUE(plinth::ParseCommandLine(L"").tokens.empty());
    // A line holding only the program gives no files.
    EXPECT_TRUE(plinth::ParseCommandLine(L"prog").files.empty());
}

TEST(SplitCommandLine, QuotedProgramPathAndNullText) {
    EXPECT_EQ(plinth::SplitCommandLine(L"\"C:\\a b\\p.exe\" x"), (Strings{L"C:\\a b\\p.exe", L"x"}));
    // A null text gives an empty list.
    EXPECT_TRUE(plinth::SplitCommandLine(nullptr).empty());
}

}  // namespace
