/*
 * Checks the path and string helpers: which trailing separator is added, when the long-path prefix
 * is added, existence and directory tests on real files, wide printf-style formatting, UTF-8
 * conversion, and file identity across differently spelt paths. The file-system tests make their
 * own folder under the temp directory, clear it first so entries left by an earlier failed run
 * cannot affect them, and remove it at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/paths.h"
#include "framework/strings.h"

using namespace plinth::misc;

namespace {

// The cases pin the rule down. A backslash anywhere makes the separator a backslash; failing that,
// a slash anywhere makes it a slash; with neither, a backslash is used. Nothing is added when the
// path already ends with that separator, so "C:\dir/" still gains a backslash. An empty path stays
// empty.
TEST(AddTrailingSeparator, UsesThePathsOwnSeparator) {
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\dir", L"C:\\dir\\"}, {L"C:\\dir\\", L"C:\\dir\\"}, {L"C:\\", L"C:\\"},
        {L"a/b", L"a/b/"},          {L"a/b/", L"a/b/"},           {L"name", L"name\\"},
        {L"C:", L"C:\\"},           {L"C:\\dir/", L"C:\\dir/\\"}, {L"", L""},
        {L"/", L"/"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddTrailingSeparator(c.path), c.expected) << c.path;
}

// The limit is exclusive: 260 characters come back unchanged and 261 gain the prefix. A path that
// already carries the prefix is left alone. A network path simply gets the prefix put in front of
// its two leading backslashes, and a short relative path is returned as it is.
TEST(ToLongPath, PrefixesOnlyPathsLongerThan260) {
    const std::wstring prefix = L"\\\\?\\";
    const std::wstring p260 = L"C:\\" + std::wstring(257, L'a');
    const std::wstring p261 = p260 + L"b";
    const std::wstring p300 = L"C:\\" + std::wstring(297, L'a');
    const std::wstring prefixed300 = prefix + std::wstring(296, L'a');
    const std::wstring network300 = L"\\\\server\\" + std::wstring(291, L's');
    // These checks make sure the cases sit on the boundary they claim: 3 characters of "C:\" plus
    // 257 make 260.
    ASSERT_EQ(p260.size(), 260u);
    ASSERT_EQ(network300.size(), 300u);
    EXPECT_EQ(ToLongPath(p260), p260);
    EXPECT_EQ(ToLongPath(p261), prefix + p261);
    EXPECT_EQ(ToLongPath(p300), prefix + p300);
    EXPECT_EQ(ToLongPath(prefixed300), prefixed300);
    EXPECT_EQ(ToLongPath(network300), prefix + network300);
    EXPECT_EQ(ToLongPath(L"rel/x"), L"rel/x");
}

// FileExists is true for directories as well as files. A null path gives false from both
// functions, and does not fail.
TEST(FileExists, AnswersForFilesDirectoriesAndAbsentPaths) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "duoglint paths test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "a.txt";
    std::FILE* f = std::fopen(file.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(IsDirectory(nullptr));
    EXPECT_TRUE(FileExists(file.wstring().c_str()));
    EXPECT_FALSE(IsDirectory(file.wstring().c_str()));
    EXPECT_TRUE(FileExists(dir.wstring().c_str()));
    EXPECT_TRUE(IsDirectory(dir.wstring().c_str()));
    const std::wstring missing = (dir / "missing.png").wstring();
    EXPECT_FALSE(FileExists(missing.c_str()));
    EXPECT_FALSE(IsDirectory(missing.c_str()));
    fs::remove_all(dir);
}

// A null format gives an empty string. The 512- and 702-character results must come back whole and
// not be cut short.
TEST(FormatString, WideArgumentsAndLongResults) {
    EXPECT_EQ(FormatString(L"%d", 10), L"10");
    EXPECT_EQ(FormatString(nullptr), L"");
    EXPECT_EQ(FormatString(L"'%s' \u3092\u4F5C\u6210\u3057\u307E\u3057\u305F\u3002", L"C:\\out\\\u5199\u771F.png"),
              L"'C:\\out\\\u5199\u771F.png' \u3092\u4F5C\u6210\u3057\u307E\u3057\u305F\u3002");
    EXPECT_EQ(FormatString(L"ErrCode:0x%08X", 0x3003u), L"ErrCode:0x00003003");
    EXPECT_EQ(FormatString(L"%f", 0.023), L"0.023000");
    // %c takes a wide, non-ASCII character, and %% gives a single percent sign.
    EXPECT_EQ(FormatString(L"%c%%", L'\u00e9'), L"\u00e9%");
    const std::wstring long700(700, L'x');
    EXPECT_EQ(FormatString(L"[%s]", long700.c_str()), L"[" + long700 + L"]");
    const std::wstring exactly512(512, L'y');
    EXPECT_EQ(FormatString(L"%s", exactly512.c_str()), exactly512);
}

// The four-byte sequence, beyond 16 bits, must survive the round trip through wide text. The stray
// 0xFF byte becomes one U+FFFD. The cut-off three-byte sequence gives one U+FFFD for each of its
// two bytes.
TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
    const std::wstring text = L"a\u00e9\u3042";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(L"\u3042"), "\xE3\x81\x82");
    EXPECT_EQ(ToUtf8(FromUtf8("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(FromUtf8("a\xFF" "b"), L"a\uFFFD" L"b");
    EXPECT_EQ(FromUtf8("\xE3\x81"), L"\uFFFD\uFFFD");
}

}  // namespace

namespace {

// A dotted spelling, a hard link and, depending on the platform, a case change or a symlink all
// count as the same file. A different file or a missing file does not.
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
    const std::wstring dotted = (dir / "sub" / ".." / "." / "a.png").wstring();
    EXPECT_TRUE(IsSameFile(a.wstring(), a.wstring()));
    EXPECT_TRUE(IsSameFile(a.wstring(), dotted));
    EXPECT_FALSE(IsSameFile(a.wstring(), b.wstring()));
    EXPECT_FALSE(IsSameFile(a.wstring(), (dir / "missing.png").wstring()));
    std::error_code error;
    // The error_code overload is used so that a file system without hard links skips this check
    // instead of throwing.
    fs::create_hard_link(a, dir / "hard.png", error);
    if (!error) {
        EXPECT_TRUE(IsSameFile(a.wstring(), (dir / "hard.png").wstring()));
    }
#ifdef _WIN32
    // Windows file names ignore letter case.
    std::wstring upper = a.wstring();
    for (auto& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
    EXPECT_TRUE(IsSameFile(a.wstring(), upper));
#else
    fs::create_symlink(a, dir / "link.png");
    EXPECT_TRUE(IsSameFile(a.wstring(), (dir / "link.png").wstring()));
#endif
    fs::remove_all(dir);
}

}  // namespace
