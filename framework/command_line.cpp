// Splitting a command line into tokens and sorting them.
#include "framework/command_line.h"

namespace plinth {
namespace {

constexpr wchar_t kQuote = L'"';
constexpr wchar_t kSpace = L' ';
constexpr wchar_t kBackslash = L'\\';

bool EndsQuotedStretch(const wchar_t* p) { return p[1] == kSpace || p[1] == L'\0'; }

// Removes the opening quote, a closing quote and the backslashes that
// escape quotes, in that order.
std::wstring CleanQuotedToken(std::wstring token, size_t openingQuote) {
    token.erase(openingQuote, 1);
    if (!token.empty() && token.back() == kQuote && (token.size() == 1 || token[token.size() - 2] != kBackslash)) {
        token.pop_back();
    }
    for (size_t at = token.find(L"\\\""); at != std::wstring::npos; at = token.find(L"\\\"")) {
        token.erase(at, 1);
    }
    return token;
}

// A token that opens with a quote: up to the quote that ends it, or to the
// end of the text. Returns where the next token may start; null at the end.
const wchar_t* ReadQuotedToken(const wchar_t* p, std::wstring* token) {
    const wchar_t* start = p + 1;
    for (const wchar_t* q = start; *q != L'\0'; ++q) {
        if (*q == kQuote && EndsQuotedStretch(q)) {
            *token = std::wstring(start, q);
            return q[1] == L'\0' ? nullptr : q + 2;
        }
    }
    *token = std::wstring(start);
    return nullptr;
}

// A token that opens otherwise: up to a space outside any quoted stretch in
// it (a quote after a backslash opens none). Returns where the next token may
// start; null at the end of the text.
const wchar_t* ReadPlainToken(const wchar_t* line, const wchar_t* p, std::wstring* token) {
    const wchar_t* start = p;
    bool inStretch = false;
    size_t openingQuote = 0;
    const wchar_t* end = nullptr;
    const wchar_t* next = nullptr;
    for (;; ++p) {
        if (*p == L'\0') {
            end = p;
            break;
        }
        const bool escaped = p > line && p[-1] == kBackslash;
        if (inStretch) {
            if (*p == kQuote && !escaped && EndsQuotedStretch(p)) {
                end = p + 1;
                next = (p[1] == kSpace) ? p + 2 : p + 1;
                break;
            }
        } else if (*p == kSpace) {
            end = p;
            next = p + 1;
            break;
        } else if (*p == kQuote && !escaped) {
            inStretch = true;
            openingQuote = static_cast<size_t>(p - start);
        }
    }
    std::wstring raw(start, end);
    *token = inStretch ? CleanQuotedToken(std::move(raw), openingQuote) : std::move(raw);
    return next;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
    std::vector<std::wstring> tokens;
    for (const wchar_t* p = line; p != nullptr && *p != L'\0';) {
        while (*p == kSpace) ++p;
        if (*p == L'\0') break;
        std::wstring token;
        p = *p == kQuote ? ReadQuotedToken(p, &token) : ReadPlainToken(line, p, &token);
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

CommandLine ParseCommandLine(const wchar_t* line) {
    CommandLine result;
    result.tokens = SplitCommandLine(line);
    if (!result.tokens.empty()) result.tokens.erase(result.tokens.begin());
    bool restAreFiles = false;
    for (const std::wstring& token : result.tokens) {
        if (restAreFiles) {
            result.files.push_back(token);
        } else if (token[0] != L'-' && token[0] != L'/') {
            restAreFiles = true;
            result.files.push_back(token);
        } else if (token.size() >= 2 && token[1] == token[0]) {
            restAreFiles = true;  // "--" or "//" ends the options and is itself dropped
        } else {
            result.options.push_back(token.substr(1));
        }
    }
    return result;
}

}  // namespace plinth
