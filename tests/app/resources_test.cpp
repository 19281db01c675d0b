// The resources compiled into Duoglint.exe (resources/duoglint.rc): the main
// dialog's template, the icon, the manifest and the version record. The test
// executable carries the same resource script.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "generated/version.h"
#include "resources/resource.h"
#include "tests/support/app_test_support.h"

namespace {

using apptest::kTemplateText;

// The reader walks a dialog template from `at`, and each read advances it. memcpy reads the words
// without assuming their alignment.
struct TemplateReader {
    const BYTE* at;
    WORD Word() {
        WORD value;
        std::memcpy(&value, at, 2);
        at += 2;
        return value;
    }
    DWORD Dword() {
        DWORD value;
        std::memcpy(&value, at, 4);
        at += 4;
        return value;
    }
    // A string, or 0xFFFF and an ordinal (returned as "#n").
    std::wstring SizeOrOrdinal() {
        // A leading 0xFFFF word marks an ordinal, so the words FFFF 0080 give "#128". Otherwise
        // UTF-16 words are read up to a zero, and a lone zero gives an empty string.
        if (reinterpret_cast<const WORD*>(at)[0] == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        std::wstring text;
        for (WORD c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
        return text;
    }
    // The padding is counted from the template start, so an offset of 66 moves on to 68.
    void AlignDword(const BYTE* base) {
        while ((at - base) % 4 != 0) ++at;
    }
};

// One control record holds its styles, position, size and id, with its class and text as read by
// SizeOrOrdinal.
struct TemplateItem {
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    std::wstring kind, text;
};

TEST(DialogTemplateTest, MainDialogIsClassicWithEveryControlInOrder) {
    // The test executable carries the same resource script as Duoglint.exe.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_MAIN), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(found, nullptr);
    // The Japanese lookup must return the same resource, so the template exists under the Japanese
    // language.
    EXPECT_EQ(FindResourceExW(nullptr, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_MAIN),
                              MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)),
              found);
    const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    TemplateReader read{base};
    // A classic template starts with its style; an extended one with 1, 0xFFFF.
    const DWORD style = read.Dword();
    EXPECT_EQ(style, 0x14C8084Cu);
    // The second DWORD is the extended style, compared as a whole.
    EXPECT_EQ(read.Dword(), 0x00040200u);
    // The control count decides how many item records the loop below reads.
    const WORD count = read.Word();
    // The next four words are x, y, cx and cy in dialog units: the dialog sits at 0,0 and measures
    // 300 by 210.
    EXPECT_EQ(read.Word(), 0);
    EXPECT_EQ(read.Word(), 0);
    EXPECT_EQ(read.Word(), 300);
    EXPECT_EQ(read.Word(), 210);
    EXPECT_EQ(read.SizeOrOrdinal(), L"");  // no menu
    EXPECT_EQ(read.SizeOrOrdinal(), L"");  // the standard dialog class
    EXPECT_EQ(read.SizeOrOrdinal(), L"Duoglint");
    // A point size and face name follow the title only when the style includes DS_SETFONT. Here
    // they must be 8 and Ms Shell Dlg 2.
    EXPECT_EQ(read.Word(), 8);
    EXPECT_EQ(read.SizeOrOrdinal(), L"Ms Shell Dlg 2");

    std::vector<TemplateItem> items;
    for (WORD i = 0; i < count; ++i) {
        // Every item record starts on a DWORD boundary measured from the template start.
        read.AlignDword(base);
        TemplateItem item{};
        item.style = read.Dword();
        item.exStyle = read.Dword();
        item.x = static_cast<short>(read.Word());
        item.y = static_cast<short>(read.Word());
        item.cx = static_cast<short>(read.Word());
        item.cy = static_cast<short>(read.Word());
        // Labels and group boxes without a control id read back as 0xFFFF.
        item.id = read.Word();
        item.kind = read.SizeOrOrdinal();
        item.text = read.SizeOrOrdinal();
        // This word counts the creation-data bytes after the strings, which are skipped unread.
        const WORD extra = read.Word();
        read.at += extra;
        items.push_back(item);
    }

    // Class ordinals: 0x80 button, 0x81 edit, 0x82 static.
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // Slots are push buttons that show a bitmap and wrapping text, and accept dropped files
    // through their extended style.
    constexpr DWORD kSlot = kChild | WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP | BS_MULTILINE;
    constexpr DWORD kField = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
    constexpr DWORD kLabel = kChild | WS_GROUP | SS_LEFT;
    constexpr DWORD kGroup = kChild | BS_GROUPBOX;
    // The expected controls are in template order, which is the order the dialog creates them and
    // the Tab key visits them.
    const TemplateItem kExpected[] = {
        {kGroup, 0, 5, 128, 290, 46, 0, L"#128", L"設定"},
        {kSlot, WS_EX_ACCEPTFILES, 16, 16, 120, 100, 40007, L"#128", kTemplateText},
        {kSlot, WS_EX_ACCEPTFILES, 166, 16, 120, 100, 40000, L"#128", kTemplateText},
        {kField, 0, 56, 137, 30, 14, 40003, L"#129", L""},
        {kField | ES_NUMBER, 0, 56, 154, 30, 14, 40004, L"#129", L""},
        {kField | ES_NUMBER, 0, 172, 137, 30, 14, 40005, L"#129", L""},
        {kField | ES_NUMBER, 0, 172, 154, 30, 14, 40006, L"#129", L""},
        {kButton, 0, 224, 154, 66, 14, 40001, L"#128", L"デフォルトに戻す(&D)"},
        {kButton, 0, 188, 181, 50, 24, 40002, L"#128", L"作成(&C)"},
        {kButton, 0, 245, 181, 50, 24, 2, L"#128", L"終了(&Q)"},
        {kLabel, 0, 11, 140, 28, 9, 0xFFFF, L"#130", L"ガンマ値"},
        {kGroup, 0, 155, 5, 140, 120, 0xFFFF, L"#128", L"元画像2(明)"},
        {kGroup, 0, 5, 5, 140, 120, 0xFFFF, L"#128", L"元画像1(暗)"},
        {kLabel, 0, 11, 156, 42, 9, 0xFFFF, L"#130", L"1のフェード量"},
        {kLabel, 0, 127, 140, 42, 9, 0xFFFF, L"#130", L"2のフェード量"},
        {kLabel, 0, 127, 156, 26, 9, 0xFFFF, L"#130", L"シフト量"},
        {kLabel, 0, 89, 156, 22, 9, 0xFFFF, L"#130", L"/255.0"},
        {kLabel, 0, 205, 139, 22, 9, 0xFFFF, L"#130", L"/255.0"},
    };
    // The count is checked first so that indexing kExpected inside the loop stays in range.
    ASSERT_EQ(items.size(), std::size(kExpected));
    for (size_t i = 0; i < items.size(); ++i) {
        const TemplateItem& got = items[i];
        const TemplateItem& want = kExpected[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << want.id);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.exStyle, want.exStyle);
        // Comparing the four coordinates as one vector prints all of them when any differs.
        EXPECT_EQ((std::vector<short>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<short>{want.x, want.y, want.cx, want.cy}));
    }
}

// A copy of resource `id` of `type` in Japanese; empty when there is none.
std::vector<BYTE> ResourceBytes(WORD type, WORD id) {
    HRSRC found = FindResourceExW(nullptr, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    // A missing Japanese resource yields an empty vector, which callers check before reading.
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    return std::vector<BYTE>(bytes, bytes + SizeofResource(nullptr, found));
}

TEST(ResourcesTest, IconAndVersionRecord) {
    // The group-icon directory begins with three words (reserved, type, image count), and the
    // first entry starts at byte 6.
    HRSRC group = FindResourceExW(nullptr, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDI_MAIN),  // RT_GROUP_ICON
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    WORD images;
    std::memcpy(&images, directory + 4, 2);
    EXPECT_EQ(images, 1);
    // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count.
    EXPECT_EQ(directory[6], 48);
    EXPECT_EQ(directory[7], 48);
    WORD bits;
    // The bit count sits at offset 6 within the entry, after four bytes and the planes word, so 6
    // + 6 = 12.
    std::memcpy(&bits, directory + 6 + 6, 2);
    EXPECT_EQ(bits, 32);

    const std::vector<BYTE> copy = ResourceBytes(16, 1);  // RT_VERSION
    ASSERT_FALSE(copy.empty());
    // The fixed record follows the L"VS_VERSION_INFO" key.
    const BYTE* fixedAt = copy.data() + 6 + sizeof(L"VS_VERSION_INFO");
    while ((fixedAt - copy.data()) % 4 != 0) ++fixedAt;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, fixedAt, sizeof(fixed));
    // Every VS_FIXEDFILEINFO carries this signature, so a match confirms the offset found above.
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // project()'s number, as the record packs it: major.minor, patch.0.
    const DWORD major = DUOGLINT_VERSION_MAJOR, minor = DUOGLINT_VERSION_MINOR, patch = DUOGLINT_VERSION_PATCH;
    // Version 1.2.3 packs as 0x00010002 in the MS word and 0x00030000 in the LS word; the fourth
    // part is 0.
    EXPECT_EQ(fixed.dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed.dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed.dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed.dwFileFlags, 0x20u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x20u);
    EXPECT_EQ(fixed.dwFileOS, 0u);
    EXPECT_EQ(fixed.dwFileType, 0u);
}

// The text of `name` in the record's Japanese string table.
std::wstring VersionText(std::vector<BYTE>& record, const wchar_t* name) {
    void* text = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\041103A4\\") + name;
    // "(none)" stands in for a missing entry so that a failed EXPECT prints a readable value.
    if (!VerQueryValueW(record.data(), key.c_str(), &text, &length) || text == nullptr) return L"(none)";
    return static_cast<const wchar_t*>(text);
}

// One version number everywhere: the record's texts, the window title and
// the manifest all say what the record's numbers say, in the form each has
// always had (1.00 for 1.0.0 in texts, 1.0.0.0 in the manifest).
TEST(ResourcesTest, TitleRecordAndManifestShowOneVersion) {
    std::vector<BYTE> record = ResourceBytes(16, 1);  // RT_VERSION; VerQueryValueW wants it writable
    ASSERT_FALSE(record.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Major and minor come from the high and low words of dwFileVersionMS, and patch from the high
    // word of dwFileVersionLS.
    const unsigned major = HIWORD(fixed->dwFileVersionMS), minor = LOWORD(fixed->dwFileVersionMS);
    const unsigned patch = HIWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    // A minor below 10 gets a leading zero, so 1.0 shows as "1.00" while 1.12 stays "1.12".
    const std::wstring shown = std::to_wstring(major) + (minor < 10 ? L".0" : L".") + std::to_wstring(minor);
    EXPECT_EQ(VersionText(record, L"FileVersion"), shown);
    EXPECT_EQ(VersionText(record, L"ProductVersion"), shown);
    EXPECT_EQ(std::wstring(duoglint::kAppTitle), L"Duoglint Ver." + shown);

    const std::vector<BYTE> manifest = ResourceBytes(24, 1);  // RT_MANIFEST, the process's own
    const std::string identity = "name=\"Duoglint\" version=\"" + std::to_string(major) + "." + std::to_string(minor) +
                                 "." + std::to_string(patch) + ".0\"";
    EXPECT_NE(std::string(manifest.begin(), manifest.end()).find(identity), std::string::npos) << identity;
}

}  // namespace
