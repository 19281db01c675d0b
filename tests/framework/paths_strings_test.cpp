/*
 * Tests the path and string helpers: adding a trailing separator, the long-path prefix, existence
 * and directory checks, judging two paths as one file, the text a message shows for a name,
 * printf-style formatting and UTF-8 conversion. Each filesystem test builds its own folder under
 * the temp directory, removes it before starting in case an earlier run left it behind, and
 * removes it again at the end. Windows and POSIX builds take different branches where names are
 * UTF-16 on one and bytes on the other.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/paths.h"
#include "framework/strings.h"

using namespace plinth::misc;

namespace {

// A separator is added only when the path does not already end in one; a path with no separator
// gets a backslash, and an empty path stays empty.
TEST(AddTrailingSeparator, UsesThePathsOwnSeparator) {
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\dir", L"C:\\dir\\"},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"C:\\", L"C:\\"},
        {L"a/b", L"a/b/"},
        {L"a/b/", L"a/b/"},
        {L"name", L"name\\"},
        {L"C:", L"C:\\"},
        {L"C:\\dir/", L"C:\\dir/\\"},
        {L"", L""},
        {L"/", L"/"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddTrailingSeparator(c.path).wstring(), c.expected) << c.path;
}

TEST(ToLongPath, PrefixesOnlyPathsLongerThan260) {
    const std::wstring prefix = L"\\\\?\\";
    // 3 + 257 = 260 characters, the longest left alone; one more character brings the prefix.
    const std::wstring p260 = L"C:\\" + std::wstring(257, L'a');
    const std::wstring p261 = p260 + L"b";
    const std::wstring p300 = L"C:\\" + std::wstring(297, L'a');
    const std::wstring prefixed300 = prefix + std::wstring(296, L'a');
    const std::wstring network300 = L"\\\\server\\" + std::wstring(291, L's');
    ASSERT_EQ(p260.size(), 260u);
    ASSERT_EQ(network300.size(), 300u);
    EXPECT_EQ(ToLongPath(p260), p260);
    EXPECT_EQ(ToLongPath(p261), prefix + p261);
    EXPECT_EQ(ToLongPath(p300), prefix + p300);
    // 4 + 296 = 300 characters already carrying the prefix, so it is not added a second time.
    EXPECT_EQ(ToLongPath(prefixed300), prefixed300);
    EXPECT_EQ(ToLongPath(network300), prefix + network300);
    EXPECT_EQ(ToLongPath(L"rel/x"), L"rel/x");
}

TEST(FileExists, AnswersForFilesDirectoriesAndAbsentPaths) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "duoglint paths test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "a.txt";
    std::FILE* f = std::fopen(file.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // An empty path is neither a file nor a directory.
    EXPECT_FALSE(FileExists(fs::path()));
    EXPECT_FALSE(IsDirectory(fs::path()));
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_TRUE(FileExists(dir));
    EXPECT_TRUE(IsDirectory(dir));
    const fs::path missing = dir / "missing.png";
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(IsDirectory(missing));
    fs::remove_all(dir);
}

#ifndef _WIN32
// A POSIX name is bytes: one in Latin-1 or Shift_JIS, as old archives hold,
// is found by those bytes, not by what they would mean as UTF-8.
TEST(FileExists, FindsNamesThatAreNotUtf8) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "duoglint byte names test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each file is made with fopen from the raw bytes and must then be found through fs::path
    // built from the same bytes.
    for (const char* name : {"caf\xE9.png", "\x93\xFA\x96\x7B.png"}) {
        const fs::path file = dir / name;
        std::FILE* f = std::fopen((dir.string() + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_TRUE(FileExists(file)) << TextOfPath(file);
        // The same file reached through a "." component still counts as the same file.
        EXPECT_TRUE(IsSameFile(file, dir / "." / name)) << TextOfPath(file);
    }
    fs::remove_all(dir);
}
#endif

// What a message shows of a name: UTF-8 as it is, any other byte and any
// control character as \xNN, so two different names never read the same.
TEST(TextOfPath, EscapesWhatIsNotUtf8Text) {
    // Each byte that is not part of valid UTF-8 text, and each control character, becomes \x with
    // two uppercase hex digits; well-formed UTF-8 sequences are kept whole.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"plain.png", "plain.png"},
        {"\xE5\x86\x99\xE7\x9C\x9F.png", "\xE5\x86\x99\xE7\x9C\x9F.png"},  // UTF-8 kept whole
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                          // four bytes
        {"caf\xE9.png", "caf\\xE9.png"},                                   // Latin-1
        {"\x93\xFA\x96\x7B.png", "\\x93\\xFA\\x96{.png"},                  // Shift_JIS
        {"a\nb\x1B[2J\x7F", "a\\x0Ab\\x1B[2J\\x7F"},                       // control characters
        {"\xC0\xAF", "\\xC0\\xAF"},                                        // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                               // a UTF-16 surrogate
        {"\xE3\x81", "\\xE3\\x81"},                                        // cut short
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                      // past U+10FFFF
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        // Windows names are UTF-16: only the rows that are text can be one.
        const std::wstring wide = FromUtf8(c.bytes);
        // Rows whose bytes do not survive a trip through UTF-16 cannot be a Windows name, so they
        // are skipped there.
        if (ToUtf8(wide) != c.bytes) continue;
        EXPECT_EQ(TextOfPath(std::filesystem::path(wide)), c.text) << c.bytes;
#else
        EXPECT_EQ(TextOfPath(std::filesystem::path(c.bytes)), c.text) << c.bytes;
#endif
    }
#ifdef _WIN32
    // A wide Windows name comes out as its UTF-8 bytes, here the two bytes for the accented
    // letter.
    EXPECT_EQ(TextOfPath(std::filesystem::path(L"caf\u00E9.png")), "caf\xC3\xA9.png");
#endif
}

TEST(FormatString, WideArgumentsAndLongResults) {
    EXPECT_EQ(FormatString(L"%d", 10), L"10");
    // A null format gives empty text.
    EXPECT_EQ(FormatString(nullptr), L"");
    EXPECT_EQ(FormatString(L"'%s' \u3092\u4F5C\u6210\u3057\u307E\u3057\u305F\u3002", L"C:\\out\\\u5199\u771F.png"),
              L"'C:\\out\\\u5199\u771F.png' \u3092\u4F5C\u6210\u3057\u307E\u3057\u305F\u3002");
    EXPECT_EQ(FormatString(L"ErrCode:0x%08X", 0x3003u), L"ErrCode:0x00003003");
    EXPECT_EQ(FormatString(L"%f", 0.023), L"0.023000");
    EXPECT_EQ(FormatString(L"%c%%", L'\u00e9'), L"\u00e9%");
    const std::wstring long700(700, L'x');
    // Results longer than the format and arguments suggest come back whole, including one of
    // exactly 512 characters below.
    EXPECT_EQ(FormatString(L"[%s]", long700.c_str()), L"[" + long700 + L"]");
    const std::wstring exactly512(512, L'y');
    EXPECT_EQ(FormatString(L"%s", exactly512.c_str()), exactly512);
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
    const std::wstring text = L"a\u00e9\u3042";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(L"\u3042"), "\xE3\x81\x82");
    EXPECT_EQ(ToUtf8(FromUtf8("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
    // The invalid byte becomes one U+FFFD and the text around it is kept.
    EXPECT_EQ(FromUtf8("a\xFF"
                       "b"),
              L"a\uFFFD"
              L"b");
    // A three-byte sequence cut after two bytes gives one replacement character per byte.
    EXPECT_EQ(FromUtf8("\xE3\x81"), L"\uFFFD\uFFFD");
}

}  // namespace

namespace {

// Paths are judged the same by the file they reach, not by their text: a dotted path, a hard link
// and a different letter case or a symbolic link all match, while a different or missing file does
// not.
TEST(IsSameFile, JudgesByIdentityNotSpelling) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "duoglint same file test";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    const fs::path a = dir / "a.png";
    const fs::path b = dir / "b.png";
    for (const auto& p : {a, b}) {
        std::FILE* f = std::fopen(p.string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const fs::path dotted = dir / "sub" / ".." / "." / "a.png";
    EXPECT_TRUE(IsSameFile(a, a));
    EXPECT_TRUE(IsSameFile(a, dotted));
    EXPECT_FALSE(IsSameFile(a, b));
    EXPECT_FALSE(IsSameFile(a, dir / "missing.png"));
    std::error_code error;
    // Hard links are not possible on every filesystem, so the check runs only when creating one
    // succeeded.
    fs::create_hard_link(a, dir / "hard.png", error);
    if (!error) {
        EXPECT_TRUE(IsSameFile(a, dir / "hard.png"));
    }
#ifdef _WIN32
    // Windows file names ignore letter case.
    std::wstring upper = a.wstring();
    // Upper-casing the whole path must still reach the same file on Windows.
    for (auto& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
    EXPECT_TRUE(IsSameFile(a, upper));
#else
    fs::create_symlink(a, dir / "link.png");
    EXPECT_TRUE(IsSameFile(a, dir / "link.png"));
#endif
    fs::remove_all(dir);
}

}  // namespace
