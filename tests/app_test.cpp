// Duoglint.exe driven as a person uses it: the real main dialog under Wine,
// as a separate process or shown by this one, worked from a helper thread.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>  // DROPFILES
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "crafted_headers.h"
#include "app/duoglint_app.h"
#include "app/thumbnail.h"
#include "app/thumbnail_size.h"
#include "framework/app.h"
#include "framework/command_line.h"
#include "framework/gdiplus_session.h"
#include "framework/handles.h"
#include "imaging/image_services.h"
#include "resources/resource.h"
#include "synthesis/composition.h"
#include "synthesis/params.h"

namespace {

using namespace std::chrono_literals;

// A slot that names no file shows this text, so comparing a slot's text with it tells an empty
// slot.
constexpr wchar_t kTemplateText[] = L"画像をドロップしてください";

// ---------------------------------------------------------------------------
// Fixtures on disk.

// Keeps GDI+ open for the fixture encoder and the decoder used by checks.
class GdiplusEnvironment : public testing::Environment {
public:
    // The environment's SetUp runs before the first test and its TearDown after the last, so GDI+
    // stays started for the whole run.
    void SetUp() override { session_ = std::make_unique<plinth::misc::InitGDIPlus>(); }
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<plinth::misc::InitGDIPlus> session_;
};
// gtest takes ownership of the environment; the returned pointer is kept only so that registration
// happens during static initialization.
[[maybe_unused]] const auto* const gGdiplus = testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

// The field order matches the byte order of a 32-bit pixel as ExpectComposed reads it from memory.
struct Bgra {
    BYTE b, g, r, a;
};

// Source pixels that differ in every channel, so a swapped channel or a
// misplaced pixel shows.
Bgra SourcePixel(int which, int x, int y) {
    // Example: which 1, x 1, y 0 gives b = 17 + 0 + 5 = 22, g = 200 - 31 - 9 = 160, r = 90 + 0 +
    // 70 = 160, a = 255. Values outside 0..255 wrap through the BYTE cast.
    return {static_cast<BYTE>(17 * x + 60 * y + 5 * which), static_cast<BYTE>(200 - 31 * x - 9 * which),
            static_cast<BYTE>(90 + 40 * y + 70 * which), 255};
}

// `which` selects the image: Sources writes 1 for the dark source and 2 for the bright one.
// Returns false when GDI+ cannot save the file.
bool WritePng(const std::wstring& path, int width, int height, int which) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgra p = SourcePixel(which, x, y);
            // Gdiplus::Color takes alpha, red, green, blue in that order, which is why the fields
            // are passed out of Bgra order.
            bitmap.SetPixel(x, y, Gdiplus::Color(p.a, p.r, p.g, p.b));
        }
    }
    // The PNG encoder's class id, as GDI+ documents it.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The gAMA chunk's four data bytes, read straight from the file.
std::vector<std::uint8_t> GammaChunk(const std::wstring& path) {
    // After PNG's 8-byte signature, each chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, so a chunk spans 12 + length bytes.
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const size_t length = (size_t{bytes[at]} << 24) | (size_t{bytes[at + 1]} << 16) |
                              (size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        // A length that runs past the end stops the walk, and the result is empty.
        if (at + 12 + length > bytes.size()) break;
        if (std::memcmp(&bytes[at + 4], "gAMA", 4) == 0) {
            // PNG stores gamma times 100000, so 0.023 comes back as 2300, the bytes 00 00 08 FC.
            return std::vector<std::uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    // Empty when there is no gAMA chunk, which a case can compare directly.
    return {};
}

class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id and a per-process counter keep folders apart across parallel processes
        // and within one test. GetTempPathW's path ends in a backslash, so the name is appended
        // directly.
        path_ = std::wstring(temp) + L"duoglint_app_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(counter_++);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // The folder is removed with everything in it, including subfolders the tests create.
    ~TempFolder() { RemoveTree(path_); }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    const std::wstring& path() const { return path_; }

private:
    // Contents are removed depth first and the folder last, since RemoveDirectoryW needs it empty.
    static void RemoveTree(const std::wstring& folder) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                // Skipping the self and parent entries keeps the recursion from climbing out of
                // the folder.
                if (name == L"." || name == L"..") continue;
                const std::wstring full = folder + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(full);
                } else {
                    DeleteFileW(full.c_str());
                }
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    // A single counter for all TempFolders of the process.
    static inline int counter_ = 0;
    std::wstring path_;
};

// The pictures most tests use: two 3 x 2 PNGs, a text file and a folder.
struct Sources {
    // Declared first so it is built before the paths below, which are made from it.
    TempFolder folder;
    std::wstring dark = folder / L"night.png";
    std::wstring bright = folder / L"day.png";
    std::wstring text = folder / L"notes.txt";
    std::wstring subfolder = folder / L"album";
    // The write results are not checked; a test that needs a fixture finds out when reading it.
    Sources() {
        WritePng(dark, 3, 2, 1);
        WritePng(bright, 3, 2, 2);
        std::ofstream(text.c_str()) << "not a picture";
        CreateDirectoryW(subfolder.c_str(), nullptr);
    }
};

// Files a person may be handed that only look like pictures, and the warning
// Create gives for each. None may crash the program or leave it unusable.
struct HostileFile {
    // Shown in failure messages and traces.
    const char* name;
    std::wstring path;
    // The exact text Create must show for this file.
    const wchar_t* warning;
};

// Warning texts compared verbatim against the program's message boxes.
constexpr wchar_t kCannotOpen[] = L"画像を開くことができません。";
constexpr wchar_t kSelectSources[] = L"元画像を選択してください。";

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // Binary mode writes bytes such as \r\n exactly as given.
    std::ofstream(path.c_str(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<HostileFile> MakeHostileFiles(const Sources& sources) {
    const std::vector<std::uint8_t> png = ReadBytes(sources.dark);
    // The first half of a valid PNG, so the file starts correctly and then ends too early.
    WriteFileBytes(sources.folder / L"cut.png", std::string(png.begin(), png.begin() + png.size() / 2));
    WriteFileBytes(sources.folder / L"words.png", "These are words, not pixels.\r\n");
    WriteFileBytes(sources.folder / L"empty.png", "");
    // The headers claim sizes far larger than the 64 zero bytes that follow them.
    WriteFileBytes(sources.folder / L"huge.png", crafted::PngHeader(60000, 60000) + std::string(64, '\0'));
    WriteFileBytes(sources.folder / L"wide.png", crafted::PngHeader(2000000, 1) + std::string(64, '\0'));
    WriteFileBytes(sources.folder / L"huge.bmp", crafted::BmpHeader(60000, -60000) + std::string(64, '\0'));
    // Only the missing file expects kSelectSources; every file that exists but cannot be read
    // expects kCannotOpen.
    return {
        {"truncated PNG", sources.folder / L"cut.png", kCannotOpen},
        {"text named .png", sources.folder / L"words.png", kCannotOpen},
        {"zero-byte file", sources.folder / L"empty.png", kCannotOpen},
        {"PNG claiming 60000 x 60000", sources.folder / L"huge.png", kCannotOpen},
        {"PNG claiming 2000000 x 1", sources.folder / L"wide.png", kCannotOpen},
        {"BMP claiming 60000 x 60000", sources.folder / L"huge.bmp", kCannotOpen},
        {"a folder", sources.subfolder, kCannotOpen},
        {"a missing file", sources.folder / L"gone.png", kSelectSources},
    };
}

// ---------------------------------------------------------------------------
// Reading windows. Messages, not GetWindowTextW, so that they also reach
// controls of another process.

constexpr UINT kSendTimeoutMs = 10000;

std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    // A hung or unreachable window returns after the timeout with `length` still 0, which gives an
    // empty text rather than blocking the test.
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length);
    // One extra element holds the terminator WM_GETTEXT writes.
    std::vector<wchar_t> text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &copied);
    // Built from the NUL-terminated buffer, so a partial copy still yields a proper string.
    return text.data();
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // On a timeout or failure `result` stays 0, so callers cannot tell a failure from an answer of
    // 0.
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    return static_cast<LRESULT>(result);
}

// True when the button holds a bitmap handle of any kind.
bool HasPreview(HWND button) { return Send(button, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0; }

std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    // Dialog windows report the system dialog class "#32770", which the searches below compare
    // against.
    GetClassNameW(window, name, 64);
    return name;
}

struct Fields {
    std::wstring gamma, fade1, fade2, shift;
    // The defaulted == compares all four texts, which the EXPECT_EQ calls on Fields rely on.
    bool operator==(const Fields&) const = default;
};
// gtest finds PrintTo by argument-dependent lookup and uses it to print Fields in failure
// messages.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << testing::PrintToString(f.gamma) << " " << testing::PrintToString(f.fade1) << " "
        << testing::PrintToString(f.fade2) << " " << testing::PrintToString(f.shift);
}

Fields ReadFields(HWND dialog) {
    return {TextOf(GetDlgItem(dialog, IDC_GAMMA)), TextOf(GetDlgItem(dialog, IDC_FADE1)),
            TextOf(GetDlgItem(dialog, IDC_FADE2)), TextOf(GetDlgItem(dialog, IDC_SHIFT))};
}
// What the four fields show at start and after restoring defaults; the gamma text has six
// decimals.
const Fields kDefaultFields = {L"0.023000", L"220", L"210", L"10"};

// What a message box showed.
struct SeenBox {
    std::wstring caption, text;
    HWND owner = nullptr;
    bool warningIcon = false, informationIcon = false;
    // False when no box appeared; every other field then keeps its default.
    bool found = false;
};

SeenBox ReadMessageBox(HWND box) {
    SeenBox seen;
    seen.found = box != nullptr;
    if (box == nullptr) return seen;
    seen.caption = TextOf(box);
    seen.text = TextOf(GetDlgItem(box, 0xFFFF));
    // The owner is compared with the main dialog to show the box is modal to it.
    seen.owner = GetWindow(box, GW_OWNER);
    const auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(box, 0x0440, STM_GETICON, 0, 0));
    // The icon is matched by handle against the shared system icons of this process, which is why
    // the cross-process test skips it.
    seen.warningIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_WARNING);
    seen.informationIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_INFORMATION);
    return seen;
}

// ---------------------------------------------------------------------------
// The dialog template as compiled into the executable.

struct TemplateReader {
    // Points into the locked resource; every read advances it.
    const BYTE* at;
    WORD Word() {
        WORD value;
        // memcpy reads the value without assuming the pointer is aligned.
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
        // For example, the words FFFF 0080 return "#128"; otherwise UTF-16 characters are read up
        // to a zero word.
        if (reinterpret_cast<const WORD*>(at)[0] == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        std::wstring text;
        for (WORD c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
        return text;
    }
    // Item offsets are measured from the template start, so `base` must be that start and not the
    // current item.
    void AlignDword(const BYTE* base) {
        while ((at - base) % 4 != 0) ++at;
    }
};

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
    EXPECT_EQ(FindResourceExW(nullptr, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_MAIN),
                              MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)),
              found);
    const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    TemplateReader read{base};
    // A classic template starts with its style; an extended one with 1, 0xFFFF.
    const DWORD style = read.Dword();
    EXPECT_EQ(style, 0x14C8084Cu);
    EXPECT_EQ(read.Dword(), 0x00040200u);
    // The item count drives the loop below.
    const WORD count = read.Word();
    // The dialog's x, y, width and height in dialog units: 0, 0, 300, 210.
    EXPECT_EQ(read.Word(), 0);
    EXPECT_EQ(read.Word(), 0);
    EXPECT_EQ(read.Word(), 300);
    EXPECT_EQ(read.Word(), 210);
    EXPECT_EQ(read.SizeOrOrdinal(), L"");  // no menu
    EXPECT_EQ(read.SizeOrOrdinal(), L"");  // the standard dialog class
    EXPECT_EQ(read.SizeOrOrdinal(), L"Duoglint");
    // The point size, which is followed by the face name.
    EXPECT_EQ(read.Word(), 8);
    EXPECT_EQ(read.SizeOrOrdinal(), L"Ms Shell Dlg 2");

    std::vector<TemplateItem> items;
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a 4-byte boundary, so padding left after the previous item's texts
        // and extra data is skipped.
        read.AlignDword(base);
        TemplateItem item{};
        item.style = read.Dword();
        item.exStyle = read.Dword();
        item.x = static_cast<short>(read.Word());
        item.y = static_cast<short>(read.Word());
        item.cx = static_cast<short>(read.Word());
        item.cy = static_cast<short>(read.Word());
        item.id = read.Word();
        item.kind = read.SizeOrOrdinal();
        item.text = read.SizeOrOrdinal();
        // The count of creation-data bytes that follow, skipped unread.
        const WORD extra = read.Word();
        read.at += extra;
        items.push_back(item);
    }

    // Class ordinals: 0x80 button, 0x81 edit, 0x82 static.
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // The slot buttons show both a bitmap and wrapped text, which is how one button holds the
    // preview and the file name.
    constexpr DWORD kSlot = kChild | WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP | BS_MULTILINE;
    constexpr DWORD kField = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
    constexpr DWORD kLabel = kChild | WS_GROUP | SS_LEFT;
    constexpr DWORD kGroup = kChild | BS_GROUPBOX;
    // Listed in template order, which is also the dialog's tab order. Id 0xFFFF marks the static
    // labels and group boxes that have no id of their own.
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
    // ASSERT rather than EXPECT, so the loop never indexes past kExpected.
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
        // Comparing all four as vectors reports a layout difference in one message.
        EXPECT_EQ((std::vector<short>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<short>{want.x, want.y, want.cx, want.cy}));
    }
}

// A copy of resource `id` of `type` in Japanese; empty when there is none.
std::vector<BYTE> ResourceBytes(WORD type, WORD id) {
    HRSRC found = FindResourceExW(nullptr, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    // Copied because VerQueryValueW writes into the record it is given.
    return std::vector<BYTE>(bytes, bytes + SizeofResource(nullptr, found));
}

TEST(ResourcesTest, IconAndVersionRecord) {
    HRSRC group = FindResourceExW(nullptr, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDI_MAIN),  // RT_GROUP_ICON
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    WORD images;
    // An icon group directory is three WORDs (reserved, type, count), so the count sits at offset
    // 4 and the first entry at offset 6.
    std::memcpy(&images, directory + 4, 2);
    EXPECT_EQ(images, 1);
    // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count.
    EXPECT_EQ(directory[6], 48);
    EXPECT_EQ(directory[7], 48);
    WORD bits;
    // Within the entry, four single bytes and the planes WORD come before the bit count, which
    // puts it at offset 6.
    std::memcpy(&bits, directory + 6 + 6, 2);
    EXPECT_EQ(bits, 32);

    const std::vector<BYTE> copy = ResourceBytes(16, 1);  // RT_VERSION
    ASSERT_FALSE(copy.empty());
    // The fixed record follows the L"VS_VERSION_INFO" key.
    const BYTE* fixedAt = copy.data() + 6 + sizeof(L"VS_VERSION_INFO");
    while ((fixedAt - copy.data()) % 4 != 0) ++fixedAt;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, fixedAt, sizeof(fixed));
    // Every VS_FIXEDFILEINFO carries this signature, so a wrong offset fails here first.
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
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
    // A missing string reads as "(none)", so it shows up as a readable mismatch instead of a null
    // pointer.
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
    // HIWORD and LOWORD split the version words: a dwFileVersionMS of 0x00010000 gives major 1 and
    // minor 0.
    const unsigned major = HIWORD(fixed->dwFileVersionMS), minor = LOWORD(fixed->dwFileVersionMS);
    const unsigned patch = HIWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    // A minor version below 10 gets a leading zero: 1.0 shows as "1.00", 1.5 as "1.05" and 1.12 as
    // "1.12".
    const std::wstring shown = std::to_wstring(major) + (minor < 10 ? L".0" : L".") + std::to_wstring(minor);
    EXPECT_EQ(VersionText(record, L"FileVersion"), shown);
    EXPECT_EQ(VersionText(record, L"ProductVersion"), shown);
    EXPECT_EQ(std::wstring(duoglint::kAppTitle), L"Duoglint Ver." + shown);

    const std::vector<BYTE> manifest = ResourceBytes(24, 1);  // RT_MANIFEST, the process's own
    // Found as a substring, so the manifest must spell the name before the version with exactly
    // this spacing and quoting.
    const std::string identity = "name=\"Duoglint\" version=\"" + std::to_string(major) + "." + std::to_string(minor) +
                                 "." + std::to_string(patch) + ".0\"";
    EXPECT_NE(std::string(manifest.begin(), manifest.end()).find(identity), std::string::npos) << identity;
}

// ---------------------------------------------------------------------------
// Preview sizes.

TEST(ThumbnailSizeTest, FitsWideImagesIntoTheButtonSquare) {
    struct Case {
        int width, height, maxWidth;
        duoglint::PixelSize expected;
    };
    // The cases expect scaling only when the width exceeds maxWidth. The factor is then maxWidth
    // over the larger side: 181 x 1000 uses 180/1000, giving 32.58 and 180, truncated to 32 x 180.
    const Case kCases[] = {
        {1000, 500, 180, {180, 90}},
        {1000, 1000, 180, {180, 180}},
        // 0.9f is just below 0.9; the products are truncated.
        {200, 100, 180, {179, 89}},
        // Only the width decides whether to scale.
        {180, 500, 180, {180, 500}},
        {100, 1000, 180, {100, 1000}},
        {181, 1000, 180, {32, 180}},
        // 0 keeps the full size.
        {1000, 500, 0, {1000, 500}},
        // A very flat image keeps at least one row; 180 / 100000 in single
        // precision is just below 0.0018 again.
        {100000, 2, 180, {179, 1}},
    };
    for (const Case& c : kCases) {
        const duoglint::PixelSize got = duoglint::ThumbnailSize(c.width, c.height, c.maxWidth);
        EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height << " into " << c.maxWidth;
        EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height << " into " << c.maxWidth;
    }
}

TEST(MakeThumbnailTest, BitmapHasTheFittedSize) {
    struct Case {
        int width, height, maxWidth, expectedWidth, expectedHeight;
    };
    const Case kCases[] = {
        {200, 100, 180, 179, 89},
        {100, 300, 180, 100, 300},
        {40, 20, 0, 40, 20},
    };
    // One folder serves every case; each case overwrites picture.png before making the thumbnail.
    TempFolder folder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.maxWidth);
        const std::wstring path = folder / L"picture.png";
        ASSERT_TRUE(WritePng(path, c.width, c.height, 1));
        const plinth::UniqueBitmap preview = duoglint::MakeThumbnail(path, c.maxWidth);
        ASSERT_TRUE(preview);
        BITMAP info{};
        GetObjectW(preview.get(), sizeof(info), &info);
        EXPECT_EQ(info.bmWidth, c.expectedWidth);
        EXPECT_EQ(info.bmHeight, c.expectedHeight);
    }
    std::ofstream((folder / L"notes.txt").c_str()) << "text";
    // A file that is not a picture and a missing file both give a null bitmap.
    EXPECT_FALSE(duoglint::MakeThumbnail(folder / L"notes.txt", 180));
    EXPECT_FALSE(duoglint::MakeThumbnail(folder / L"absent.png", 180));
}

// A 2 x 3 grey TIFF whose Orientation tag (6) says it is shown turned a
// quarter clockwise: 3 x 2, its stored bottom-left pixel at the top left.
std::string SidewaysTiff() {
    // The 8-byte header is followed directly by the single directory.
    std::string tiff("II*\0\x08\0\0\0", 8);
    // Appends a value as two little-endian bytes.
    const auto put16 = [&tiff](unsigned value) { tiff += {char(value & 0xFF), char(value >> 8)}; };
    // Each entry takes 12 bytes: tag, type, a 32-bit count written as 1 and 0, and a 32-bit value
    // written low half first. A SHORT value therefore occupies the first two bytes of the field.
    const auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        put16(tag);
        put16(type);
        put16(1);  // one value
        put16(0);
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    // The pixel bytes start after 8 header bytes, the 2-byte entry count, 10 entries of 12 bytes
    // and the 4-byte next-directory offset: 8 + 2 + 120 + 4 = 134.
    constexpr unsigned kShort = 3, kLong = 4, kEntries = 10, kPixels = 8 + 2 + 12 * kEntries + 4;
    put16(kEntries);
    entry(256, kShort, 2);        // width
    entry(257, kShort, 3);        // height
    entry(258, kShort, 8);        // bits per sample
    entry(259, kShort, 1);        // no compression
    entry(262, kShort, 1);        // black is zero
    entry(273, kLong, kPixels);   // strip offset
    entry(274, kShort, 6);        // orientation: right, top
    entry(277, kShort, 1);        // samples per pixel
    entry(278, kShort, 3);        // rows per strip
    entry(279, kLong, 6);         // strip bytes
    tiff += std::string(4, '\0');  // no next directory
    tiff += std::string("\x10\x20\x30\x40\x50\xF0", 6);  // rows 10 20, 30 40, 50 F0
    return tiff;
}

// The previews decode as the composition does, so they show a picture the
// way it was taken too.
TEST(MakeThumbnailTest, ShowsAPictureUprightAsItsOrientationSays) {
    TempFolder folder;
    const std::wstring path = folder / L"sideways.tif";
    WriteFileBytes(path, SidewaysTiff());
    // maxWidth 0 keeps the full size, so the bitmap is exactly the turned 3 x 2.
    const plinth::UniqueBitmap preview = duoglint::MakeThumbnail(path, 0);
    ASSERT_TRUE(preview);
    BITMAP info{};
    GetObjectW(preview.get(), sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    // GetPixel reads from a device context, so the bitmap is selected into a memory DC first.
    const plinth::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const plinth::ObjectSelection selected(dc.get(), preview.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(0x50, 0x50, 0x50));  // stored (0, 2)
    EXPECT_EQ(GetPixel(dc.get(), 2, 1), RGB(0x20, 0x20, 0x20));  // stored (1, 0)
}

// ---------------------------------------------------------------------------
// Duoglint.exe as its own process.

std::wstring ProgramPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // Duoglint.exe is expected beside the test executable; the substring keeps everything up to
    // and including the last backslash.
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Duoglint.exe";
}

struct FindByProcess {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK ConsiderTopLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<FindByProcess*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Only a visible dialog-class window of that process whose title is the app title counts.
    // Returning FALSE stops the enumeration at the first match.
    if (owner == search->processId && IsWindowVisible(window) && ClassName(window) == L"#32770") {
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        if (std::wstring(title) == duoglint::kAppTitle) {
            search->found = window;
            return FALSE;
        }
    }
    return TRUE;
}

// A started Duoglint.exe; ended by force only if a test left it running.
class Program {
public:
    Program(const std::vector<std::wstring>& arguments, const std::wstring& folder) {
        std::wstring line = L"\"" + ProgramPath() + L"\"";
        for (const std::wstring& argument : arguments) {
            // Only arguments that contain a space are quoted.
            line += argument.find(L' ') == std::wstring::npos ? L" " + argument : L" \"" + argument + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // CreateProcessW may write into the command line, so it gets the string's own buffer. The
        // working folder is `folder`, which lets relative arguments resolve there.
        started_ = CreateProcessW(ProgramPath().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &startup, &process_) != 0;
    }
    ~Program() {
        if (!started_) return;
        // Terminated only if still running. Exit code 99 cannot be mistaken for the 1 the tests
        // expect.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool Started() const { return started_; }

    HWND WaitForWindow() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Polls for up to 20 seconds. The 100 ms wait on the process doubles as the pause between
        // polls and returns null early if the program exits without a window.
        while (std::chrono::steady_clock::now() < deadline) {
            FindByProcess search{process_.dwProcessId, nullptr};
            EnumWindows(&ConsiderTopLevel, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) return search.found;
            if (WaitForSingleObject(process_.hProcess, 100) != WAIT_TIMEOUT) return nullptr;
        }
        return nullptr;
    }
    // The exit code, or -1 when the program is still running after a while.
    long WaitForExit() {
        // Also returns -1 when the wait fails rather than times out.
        if (WaitForSingleObject(process_.hProcess, 15000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<long>(code);
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

enum class Ending { Escape, EnterInField, QuitButton, CloseBox };

// The messages are posted, so this thread never waits on the other process's dialog.
void EndAsAPersonWould(HWND dialog, Ending ending) {
    HWND gamma = GetDlgItem(dialog, IDC_GAMMA);
    switch (ending) {
        case Ending::Escape: PostMessageW(gamma, WM_KEYDOWN, VK_ESCAPE, 0x00010001); break;
        case Ending::EnterInField:
            // The dialog manager's way of moving the focus, then Enter there.
            Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(gamma), TRUE);
            PostMessageW(gamma, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            break;
        // IDCANCEL is the template's Quit button.
        case Ending::QuitButton: PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); break;
        case Ending::CloseBox: PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
}

// Each case starts a fresh program in the Sources folder, checks what the slots and fields show at
// start, ends the program one of the four ways, and expects exit code 1 every time.
TEST(ProgramTest, FileArgumentsPresetTheSlotsAndEveryWayOutExitsWithOne) {
    Sources sources;
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::wstring slot1, slot2;
        bool preview1, preview2;
        Ending ending;
    };
    // Relative paths, resolved in the program's working folder, stay as typed.
    const Case kCases[] = {
        {"no file", {}, kTemplateText, kTemplateText, false, false, Ending::Escape},
        {"one file", {L"night.png"}, L"night.png", kTemplateText, true, false, Ending::EnterInField},
        {"two files", {L"night.png", L"day.png"}, L"night.png", L"day.png", true, true, Ending::QuitButton},
        {"three files", {L"night.png", L"day.png", L"notes.txt"}, L"night.png", L"day.png", true, true,
         Ending::CloseBox},
        {"an option among them", {L"-q", L"day.png", sources.dark}, L"day.png", sources.dark, true, true,
         Ending::Escape},
        {"not an image", {L"notes.txt", L"absent.png"}, L"notes.txt", L"absent.png", false, false,
         Ending::QuitButton},
    };
    // In the table, "-q" takes no slot, a third file is ignored, a full path shows as given, and
    // names of non-images fill the slots without previews.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Program program(c.arguments, sources.folder.path());
        ASSERT_TRUE(program.Started());
        HWND dialog = program.WaitForWindow();
        ASSERT_NE(dialog, nullptr);
        HWND slot1 = GetDlgItem(dialog, IDC_SOURCE1);
        HWND slot2 = GetDlgItem(dialog, IDC_SOURCE2);
        EXPECT_EQ(TextOf(slot1), c.slot1);
        EXPECT_EQ(TextOf(slot2), c.slot2);
        EXPECT_EQ(HasPreview(slot1), c.preview1);
        EXPECT_EQ(HasPreview(slot2), c.preview2);
        EXPECT_EQ(ReadFields(dialog), kDefaultFields);
        // The dialog must have no minimize or maximize box and no sizing frame.
        EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
        EndAsAPersonWould(dialog, c.ending);
        EXPECT_EQ(program.WaitForExit(), 1);
    }
}

struct FindOtherDialog {
    DWORD processId;
    HWND main;
    HWND found;
};

BOOL CALLBACK ConsiderOtherDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<FindOtherDialog*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Any other visible dialog of the program counts, so the search does not depend on what the
    // box's caption says.
    if (owner == search->processId && window != search->main && IsWindowVisible(window) &&
        ClassName(window) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Each hostile file goes in slot 1 and the bright fixture in slot 2, so Create's warning can only
// be about the hostile file.
TEST(ProgramTest, HostileFilesOnTheCommandLineGiveAWarningNotACrash) {
    Sources sources;
    for (const HostileFile& hostile : MakeHostileFiles(sources)) {
        SCOPED_TRACE(hostile.name);
        Program program({hostile.path, sources.bright}, sources.folder.path());
        ASSERT_TRUE(program.Started());
        HWND dialog = program.WaitForWindow();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SOURCE1)), hostile.path);
        EXPECT_FALSE(HasPreview(GetDlgItem(dialog, IDC_SOURCE1)));
        EXPECT_TRUE(HasPreview(GetDlgItem(dialog, IDC_SOURCE2)));

        // Posted, since a sent click would return only after the modal box it opens had closed,
        // and this thread is the one that must close it.
        PostMessageW(GetDlgItem(dialog, IDC_CREATE), BM_CLICK, 0, 0);
        DWORD processId = 0;
        GetWindowThreadProcessId(dialog, &processId);
        FindOtherDialog search{processId, dialog, nullptr};
        // Polls for at most 200 × 50 ms, 10 seconds.
        for (int tries = 0; tries < 200 && search.found == nullptr; ++tries) {
            std::this_thread::sleep_for(50ms);
            EnumWindows(&ConsiderOtherDialog, reinterpret_cast<LPARAM>(&search));
        }
        const SeenBox seen = ReadMessageBox(search.found);
        EXPECT_EQ(seen.text, hostile.warning);
        // (Icon handles are the other process's own, so the icon is not compared.)
        EXPECT_EQ(seen.caption, duoglint::kAppTitle);
        // Dismisses the box so the program returns to its main dialog; skipped when no box came.
        if (search.found != nullptr) PostMessageW(search.found, WM_COMMAND, IDOK, 0);

        // Still the program's own dialog, answering and closing as usual.
        EXPECT_EQ(ReadFields(dialog), kDefaultFields);
        // Escape still ends the program with 1 after the warning, which shows the dialog kept
        // working.
        EndAsAPersonWould(dialog, Ending::Escape);
        EXPECT_EQ(program.WaitForExit(), 1);
    }
}

// ---------------------------------------------------------------------------
// The main dialog shown by this process, worked from a helper thread.

struct FindDialogs {
    HWND main;
    const std::set<HWND>* handled;
    HWND found;
};

// With `main` null it finds the main dialog by its title. Otherwise it takes the first visible
// dialog that is neither main nor already handled.
BOOL CALLBACK ConsiderThreadWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<FindDialogs*>(data);
    if (ClassName(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    if (search->main == nullptr) {
        if (TextOf(window) == duoglint::kAppTitle) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }
    if (window != search->main && search->handled->count(window) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

class Person {
public:
    // Used only from the helper thread; the dialog belongs to `uiThread`.
    Person(DWORD uiThread, HWND main) : uiThread_(uiThread), main_(main) {}
    HWND main() const { return main_; }
    HWND Item(int id) const { return GetDlgItem(main_, id); }

    // The next dialog (message box or file dialog) the program opens, or
    // null after a few seconds.
    HWND WaitForDialog(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (HWND found = FindNew()) {
                // Recorded so that a dialog still open is not returned again by a later wait.
                handled_.insert(found);
                return found;
            }
            // With a watch, it polls every millisecond so that short phases such as the wait
            // cursor are sampled; otherwise every 50 ms.
            if (watch_) {
                watch_(handled_.size());
                std::this_thread::sleep_for(1ms);
            } else {
                std::this_thread::sleep_for(50ms);
            }
        }
        return nullptr;
    }
    // Called again and again while waiting for a dialog, with the number of
    // dialogs seen so far.
    void WatchWhileWaiting(std::function<void(size_t dialogsSeen)> watch) { watch_ = std::move(watch); }
    DWORD UiThread() const { return uiThread_; }
    // Posted so the helper continues while the UI thread runs the command and whatever modal
    // dialog it opens.
    void Click(int id) { PostMessageW(Item(id), BM_CLICK, 0, 0); }
    void Type(int id, const std::wstring& text) {
        // Sent, so the field holds the text when Type returns.
        Send(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static void Press(HWND dialog, int id) {
        // Posts the notification the button itself would send, so a button inside a modal dialog
        // is pressed without waiting for it.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }

    // An HDROP as the shell makes one: DROPFILES, then NUL-terminated wide
    // names and an empty one. The receiver frees it.
    void Drop(int id, const std::vector<std::wstring>& files) {
        // Every name ends in a NUL and one more NUL ends the list: {"a", "b"} gives "a\0b\0\0".
        std::wstring names;
        for (const std::wstring& file : files) names += file + L'\0';
        names += L'\0';
        const size_t bytes = names.size() * sizeof(wchar_t);
        // GMEM_ZEROINIT leaves the drop point and the non-client flag at zero.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes);
        auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
        // pFiles is the offset of the name list from the start of the block, right after the
        // header.
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), bytes);
        GlobalUnlock(memory);
        // Sent, so the slot has handled the drop before Drop returns and its text can be read at
        // once.
        Send(Item(id), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    }

    // Presses Create and answers the save dialog with `output`. Returns what
    // the program showed afterwards (found = false when nothing).
    SeenBox CreateAs(const std::wstring& output, bool* saveDialogShown = nullptr) {
        Click(IDC_CREATE);
        HWND save = WaitForDialog();
        // A dialog with either control is taken as the file dialog; anything else is read as a
        // message box.
        const bool isFileDialog = save != nullptr && (GetDlgItem(save, 0x47C) || GetDlgItem(save, 0x480));
        if (saveDialogShown != nullptr) *saveDialogShown = isFileDialog;
        if (!isFileDialog) {
            SeenBox seen = ReadMessageBox(save);
            if (save != nullptr) Press(save, IDOK);
            return seen;
        }
        HWND name = GetDlgItem(save, 0x47C) ? GetDlgItem(save, 0x47C) : GetDlgItem(save, 0x480);
        Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(output.c_str()));
        Press(save, IDOK);
        // A confirmation box owned by the save dialog gets Yes and the loop waits again. The first
        // other dialog is the result. Nothing within 5 seconds returns a SeenBox with found false,
        // which is how a silent refusal shows.
        for (;;) {
            // Long enough for the small fixtures to be written; a refusal
            // shows nothing at all.
            HWND box = WaitForDialog(5s);
            if (box == nullptr) return {};
            if (box != nullptr && GetWindow(box, GW_OWNER) == save && IsWindow(save)) {
                // The save dialog asks before replacing a file; a person says yes.
                Press(box, IDYES);
                continue;
            }
            SeenBox seen = ReadMessageBox(box);
            Press(box, IDOK);
            return seen;
        }
    }
    // Presses Create and reads the message that comes instead of the save dialog.
    SeenBox CreateExpectingWarning() {
        Click(IDC_CREATE);
        HWND box = WaitForDialog();
        SeenBox seen = ReadMessageBox(box);
        if (box != nullptr) {
            // A dialog without the control ReadMessageBox reads its text from is a save dialog. It
            // is cancelled so the script can go on, and the text check in the caller fails.
            if (ClassName(box) == L"#32770" && GetDlgItem(box, 0xFFFF) == nullptr) {
                Press(box, IDCANCEL);  // not a message box: a save dialog
            } else {
                Press(box, IDOK);
            }
        }
        return seen;
    }

    HWND FindNew() const {
        FindDialogs search{main_, &handled_, nullptr};
        // Only top-level windows of the UI thread are searched, which is where the program's
        // message boxes and file dialogs appear.
        EnumThreadWindows(uiThread_, &ConsiderThreadWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    DWORD uiThread_;
    HWND main_;
    // Dialogs already returned by WaitForDialog.
    std::set<HWND> handled_;
    // Empty unless WatchWhileWaiting set it.
    std::function<void(size_t)> watch_;
};

// Shows the program's dialog as Duoglint::Run does and runs `script` on a
// helper thread. Whatever the script leaves open is closed afterwards, so a
// failing script cannot hang the suite. Returns Run's answer.
bool RunWithPerson(const std::vector<std::wstring>& files, const std::function<void(Person&)>& script,
                   bool* windowFound = nullptr) {
    plinth::CommandLine commandLine;
    commandLine.files = files;
    // This thread runs the dialog, so the helper searches this thread's windows.
    const DWORD uiThread = GetCurrentThreadId();
    std::atomic<bool> finished{false};
    std::atomic<bool> found{false};
    // The helper works in three phases: it finds the main dialog within 20 seconds, runs the
    // script, and then keeps closing windows every 200 ms until Run returns.
    std::thread helper([&] {
        HWND main = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // `finished` ends the search early if Run returned without ever showing the dialog.
        while (main == nullptr && !finished && std::chrono::steady_clock::now() < deadline) {
            FindDialogs search{nullptr, nullptr, nullptr};
            EnumThreadWindows(uiThread, &ConsiderThreadWindow, reinterpret_cast<LPARAM>(&search));
            main = search.found;
            if (main == nullptr) std::this_thread::sleep_for(50ms);
        }
        if (main != nullptr) {
            found = true;
            Person person(uiThread, main);
            script(person);
        }
        // Any dialog other than main gets both IDCANCEL and WM_CLOSE; once none is left, main gets
        // IDCANCEL, so Run returns whatever the script left open.
        while (!finished) {
            if (main == nullptr) {
                FindDialogs search{nullptr, nullptr, nullptr};
                EnumThreadWindows(uiThread, &ConsiderThreadWindow, reinterpret_cast<LPARAM>(&search));
                main = search.found;
            }
            // An empty set makes every open dialog count again, including ones the script already
            // saw.
            std::set<HWND> none;
            FindDialogs search{main, &none, nullptr};
            EnumThreadWindows(uiThread, &ConsiderThreadWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr && search.found != main) {
                PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
                PostMessageW(search.found, WM_CLOSE, 0, 0);
            } else if (main != nullptr) {
                PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    duoglint::Duoglint app;
    // Run keeps this thread in the dialog until the script or the helper closes it.
    const bool answer = app.Run(&commandLine, SW_SHOWNORMAL);
    // Set only after Run has returned, and the join then waits for the helper's last round.
    finished = true;
    helper.join();
    if (windowFound != nullptr) *windowFound = found;
    return answer;
}

// Output pixel (x, y) as the composition rule states it, from the fixtures.
Bgra ExpectedOutput(int x, int y, const synthesis::SynthesisParams& params) {
    // Each 3 x 2 source pixel becomes a 2 x 2 block of the 6 x 4 output, with the dark pixel at
    // the top left and the bright one elsewhere. For example, (2, 2) comes from dark (1, 1) and
    // (3, 1) from bright (1, 0).
    const bool dark = x % 2 == 0 && y % 2 == 0;
    const Bgra in = SourcePixel(dark ? 1 : 2, x / 2, y / 2);
    const auto map = [&](BYTE c) {
        return dark ? synthesis::MapDarkChannel(c, params) : synthesis::MapBrightChannel(c, params);
    };
    // Alpha is copied and not mapped.
    return {map(in.b), map(in.g), map(in.r), in.a};
}

void ExpectComposed(const std::wstring& output, const synthesis::SynthesisParams& params) {
    imaging::ImagePtr image = imaging::DecodeFile(output, imaging::ColorManagement::Off);
    ASSERT_TRUE(image && image->LastStatus() == imaging::Status::Ok);
    ASSERT_EQ(image->Width(), 6);
    ASSERT_EQ(image->Height(), 4);
    imaging::PixelView view{};
    ASSERT_EQ(image->Lock(imaging::LockMode::Read, &view), imaging::Status::Ok);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Rows are `stride` bytes apart and pixels 4 bytes each, with bytes in b, g, r, a
            // order like Bgra.
            const BYTE* got = static_cast<const BYTE*>(view.data) + y * view.stride + 4 * x;
            const Bgra want = ExpectedOutput(x, y, params);
            EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}),
                      (std::vector<int>{want.b, want.g, want.r, want.a}))
                << "pixel " << x << "," << y;
        }
    }
    image->Unlock();
}

class MainDialogTest : public testing::Test {
protected:
    // gtest builds a new fixture for every test, so each test gets its own temporary folder and
    // fixtures.
    Sources sources;
};

// Each case starts the dialog anew with both sources preset from the command line, types its
// texts, creates result.png, and checks both the gAMA bytes and every pixel.
TEST_F(MainDialogTest, FieldTextsSteerTheCreatedPng) {
    struct Case {
        const char* name;
        // Texts typed one after another into the fields; the last one of a
        // field counts unless it is empty.
        std::vector<std::pair<int, std::wstring>> typed;
        synthesis::SynthesisParams expected;
        std::vector<std::uint8_t> gamma;  // the gAMA chunk's bytes
    };
    // The gAMA bytes are gamma times 100000: 0.023 gives 2300 (08 FC), 0.01 gives 1000 (03 E8) and
    // 0.5 gives 50000 (C3 50). "1d-2" must read as 0.01, and the fullwidth "２１０" as 210.
    const Case kCases[] = {
        {"defaults", {}, {0.023, 220, 210, 10}, {0x00, 0x00, 0x08, 0xFC}},
        {"Fortran exponent", {{IDC_GAMMA, L"1d-2"}}, {0.01, 220, 210, 10}, {0x00, 0x00, 0x03, 0xE8}},
        {"fullwidth digits and zero shift",
         {{IDC_FADE1, L"２１０"}, {IDC_FADE2, L"128"}, {IDC_SHIFT, L"0"}},
         {0.023, 210, 128, 0},
         {0x00, 0x00, 0x08, 0xFC}},
        {"an emptied field keeps its last value",
         {{IDC_GAMMA, L"0.5"}, {IDC_GAMMA, L""}, {IDC_FADE2, L"99"}, {IDC_FADE2, L""}},
         {0.5, 220, 99, 10},
         {0x00, 0x00, 0xC3, 0x50}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring output = sources.folder / L"result.png";
        // A result left by an earlier case could otherwise pass the checks even if nothing were
        // written.
        DeleteFileW(output.c_str());
        SeenBox seen;
        bool windowFound = false;
        RunWithPerson({sources.dark, sources.bright}, [&](Person& p) {
            for (const auto& [id, text] : c.typed) p.Type(id, text);
            seen = p.CreateAs(output);
        }, &windowFound);
        ASSERT_TRUE(windowFound);
        EXPECT_TRUE(seen.informationIcon);
        EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
        EXPECT_EQ(GammaChunk(output), c.gamma);
        ExpectComposed(output, c.expected);
    }
}

TEST_F(MainDialogTest, RestoreDefaultsBringsTheTextsBack) {
    Fields edited, restored;
    RunWithPerson({}, [&](Person& p) {
        p.Type(IDC_GAMMA, L"0.5");
        p.Type(IDC_FADE1, L"");
        p.Type(IDC_FADE2, L"7");
        p.Type(IDC_SHIFT, L"-3");
        edited = ReadFields(p.main());
        // Sent rather than posted, so the fields are already reset when they are read.
        Send(p.Item(IDC_DEFAULTS), BM_CLICK, 0, 0);
        restored = ReadFields(p.main());
    });
    EXPECT_EQ(edited, (Fields{L"0.5", L"", L"7", L"-3"}));
    EXPECT_EQ(restored, kDefaultFields);
}

TEST_F(MainDialogTest, DropsFillTheSlotTheyLandOn) {
    struct Step {
        const char* name;
        int id;
        std::vector<std::wstring> files;
        std::wstring slot1, slot2;
        bool preview1, preview2;
        bool previewReplaced;  // the button shows a different bitmap than before
    };
    const std::wstring& dark = sources.dark;
    const std::wstring& bright = sources.bright;
    const Step kSteps[] = {
        {"image on slot 1", IDC_SOURCE1, {dark}, dark, kTemplateText, true, false, true},
        {"first of three on slot 2", IDC_SOURCE2, {bright, dark, sources.text}, dark, bright, true, true, true},
        {"text file keeps the preview", IDC_SOURCE1, {sources.text}, sources.text, bright, true, true, false},
        {"folder keeps the preview", IDC_SOURCE2, {sources.subfolder}, sources.text, sources.subfolder, true, true,
         false},
        {"image again", IDC_SOURCE1, {bright}, bright, sources.subfolder, true, true, true},
    };
    std::vector<std::string> failures;
    // The same steps as the source-slot test, without the final check on the bitmaps that close
    // with the dialog.
    RunWithPerson({}, [&](Person& p) {
        for (const Step& s : kSteps) {
            HWND slot = p.Item(s.id);
            const LRESULT before = Send(slot, BM_GETIMAGE, IMAGE_BITMAP, 0);
            p.Drop(s.id, s.files);
            const LRESULT after = Send(slot, BM_GETIMAGE, IMAGE_BITMAP, 0);
            const bool ok = TextOf(p.Item(IDC_SOURCE1)) == s.slot1 && TextOf(p.Item(IDC_SOURCE2)) == s.slot2 &&
                            HasPreview(p.Item(IDC_SOURCE1)) == s.preview1 &&
                            HasPreview(p.Item(IDC_SOURCE2)) == s.preview2 && (before != after) == s.previewReplaced;
            if (!ok) failures.push_back(s.name);
            // The replaced preview is gone, not leaked.
            if (s.previewReplaced && before != 0 && GetObjectType(reinterpret_cast<HGDIOBJ>(before)) != 0) {
                failures.push_back(std::string(s.name) + ": replaced preview still exists");
            }
        }
    });
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

TEST_F(MainDialogTest, DropsElsewhereOnTheDialogAreRefused) {
    LONG_PTR accepts1 = 0, accepts2 = 0, acceptsDialog = 0, acceptsField = 0;
    LRESULT bigIcon = 0, smallIcon = 0;
    RunWithPerson({}, [&](Person& p) {
        // The dialog must carry a big icon but no small one.
        bigIcon = Send(p.main(), WM_GETICON, ICON_BIG, 0);
        smallIcon = Send(p.main(), WM_GETICON, ICON_SMALL, 0);
        // Only the two slot buttons accept files. The dialog and the fields must not, so a drop
        // anywhere else is refused.
        accepts1 = GetWindowLongPtrW(p.Item(IDC_SOURCE1), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
        accepts2 = GetWindowLongPtrW(p.Item(IDC_SOURCE2), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
        acceptsDialog = GetWindowLongPtrW(p.main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
        acceptsField = GetWindowLongPtrW(p.Item(IDC_GAMMA), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
    });
    EXPECT_NE(accepts1, 0);
    EXPECT_NE(accepts2, 0);
    EXPECT_EQ(acceptsDialog, 0);
    EXPECT_EQ(acceptsField, 0);
    EXPECT_NE(bigIcon, 0);
    EXPECT_EQ(smallIcon, 0);
}

TEST_F(MainDialogTest, CreateWarnsAboutUnusableSources) {
    const std::wstring tall = sources.folder / L"tall.png";
    const std::wstring square = sources.folder / L"square.png";
    // The sizes differ by one row, so the size check must be exact.
    ASSERT_TRUE(WritePng(square, 100, 100, 1));
    ASSERT_TRUE(WritePng(tall, 100, 101, 2));
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        const wchar_t* warning;
    };
    // The slots are preset through the command line; a missing file reads as no selection, while a
    // folder or text file reads as unopenable.
    const Case kCases[] = {
        {"both slots empty", {}, L"元画像を選択してください。"},
        {"bright slot empty", {sources.dark}, L"元画像を選択してください。"},
        {"dark slot missing file", {sources.folder / L"gone.png", sources.bright}, L"元画像を選択してください。"},
        {"a folder", {sources.dark, sources.subfolder}, L"画像を開くことができません。"},
        {"a text file", {sources.text, sources.bright}, L"画像を開くことができません。"},
        {"100 x 100 and 100 x 101", {square, tall}, L"同じサイズの画像を選択してください。"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        HWND main = nullptr;
        std::wstring slot1Before, slot1After;
        Fields fieldsAfter;
        RunWithPerson(c.files, [&](Person& p) {
            main = p.main();
            slot1Before = TextOf(p.Item(IDC_SOURCE1));
            // The warning must be modal to main, carry the warning icon, and leave slot 1 and the
            // fields as they were.
            seen = p.CreateExpectingWarning();
            slot1After = TextOf(p.Item(IDC_SOURCE1));
            fieldsAfter = ReadFields(p.main());
        });
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.text, c.warning);
        EXPECT_EQ(seen.caption, duoglint::kAppTitle);
        EXPECT_TRUE(seen.warningIcon);
        EXPECT_EQ(seen.owner, main);
        EXPECT_EQ(slot1After, slot1Before);
        EXPECT_EQ(fieldsAfter, kDefaultFields);
    }
}

TEST_F(MainDialogTest, HostileFilesDroppedLeaveTheDialogUsable) {
    const std::vector<HostileFile> hostileFiles = MakeHostileFiles(sources);
    std::vector<std::string> failures;
    Fields edited, restored;
    bool preview1 = false, preview2 = false;
    SeenBox created;
    const std::wstring output = sources.folder / L"after.png";
    // The same script as the source-slot version of this test, using this file's HostileFile list
    // and paths.
    RunWithPerson({}, [&](Person& p) {
        const auto fail = [&](const HostileFile& hostile, const std::string& what) {
            failures.push_back(std::string(hostile.name) + ": " + what);
        };
        for (const HostileFile& hostile : hostileFiles) {
            // Dropped on either slot: the slot names the file and keeps the
            // preview it had (none on slot 1, the last image on slot 2).
            for (const int id : {IDC_SOURCE2, IDC_SOURCE1}) {
                const LRESULT before = Send(p.Item(id), BM_GETIMAGE, IMAGE_BITMAP, 0);
                p.Drop(id, {hostile.path});
                if (TextOf(p.Item(id)) != hostile.path) fail(hostile, "slot does not name it");
                if (Send(p.Item(id), BM_GETIMAGE, IMAGE_BITMAP, 0) != before) fail(hostile, "preview changed");
            }
            if (HasPreview(p.Item(IDC_SOURCE1))) fail(hostile, "slot 1 shows a preview");
            // A real image in slot 2 keeps the warning about slot 1 alone.
            p.Drop(IDC_SOURCE2, {sources.bright});
            const SeenBox seen = p.CreateExpectingWarning();
            if (seen.text != hostile.warning) fail(hostile, "warning " + testing::PrintToString(seen.text));
            if (seen.caption != duoglint::kAppTitle) fail(hostile, "caption " + testing::PrintToString(seen.caption));
        }
        p.Type(IDC_GAMMA, L"0.5");
        edited = ReadFields(p.main());
        Send(p.Item(IDC_DEFAULTS), BM_CLICK, 0, 0);
        restored = ReadFields(p.main());
        p.Drop(IDC_SOURCE1, {sources.dark});
        p.Drop(IDC_SOURCE2, {sources.bright});
        preview1 = HasPreview(p.Item(IDC_SOURCE1));
        preview2 = HasPreview(p.Item(IDC_SOURCE2));
        created = p.CreateAs(output);
    });
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    EXPECT_EQ(edited.gamma, L"0.5");
    EXPECT_EQ(restored, kDefaultFields);
    EXPECT_TRUE(preview1);
    EXPECT_TRUE(preview2);
    EXPECT_EQ(created.text, L"'" + output + L"' を作成しました。");
    ExpectComposed(output, {0.023, 220, 210, 10});
}

TEST_F(MainDialogTest, CreateWritesThePngAndSaysSo) {
    // A Japanese name with no extension, so the message shows the name the save dialog completed.
    const std::wstring output = sources.folder / L"結果";
    SeenBox seen;
    HWND main = nullptr;
    RunWithPerson({sources.dark, sources.bright}, [&](Person& p) {
        main = p.main();
        seen = p.CreateAs(output);
    });
    // The save dialog adds the extension to a name typed without one.
    EXPECT_EQ(seen.text, L"'" + output + L".png' を作成しました。");
    EXPECT_EQ(seen.caption, duoglint::kAppTitle);
    EXPECT_TRUE(seen.informationIcon);
    EXPECT_EQ(seen.owner, main);
    ExpectComposed(output + L".png", {0.023, 220, 210, 10});
}

// Decoding and writing a photo-sized pair takes seconds: the program shows
// the wait cursor meanwhile, and the normal one with every dialog the person
// has to answer.
TEST_F(MainDialogTest, CreateShowsTheWaitCursorWhileItWorks) {
    const std::wstring big1 = sources.folder / L"big1.png", big2 = sources.folder / L"big2.png";
    // 1200 × 1200 pictures keep each phase long enough for the 1 ms watch to sample the cursor.
    ASSERT_TRUE(WritePng(big1, 1200, 1200, 1));
    ASSERT_TRUE(WritePng(big2, 1200, 1200, 2));
    const std::wstring output = sources.folder / L"big.png";
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    // Before the save dialog (decoding for the check), and before the
    // result message (decoding, composing and writing).
    bool waitWhileChecking = false, waitWhileWriting = false;
    bool waitAtSaveDialog = true, waitAtMessage = true;
    SeenBox seen;
    RunWithPerson({big1, big2}, [&](Person& p) {
        // The cursor belongs to an input queue; sharing the dialog's lets
        // this thread read it.
        ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), p.UiThread(), TRUE));
        // Samples taken before any dialog count toward the check, and later ones toward the
        // writing. One sighting of the wait cursor is enough for either.
        p.WatchWhileWaiting([&](size_t dialogsSeen) {
            const bool waiting = GetCursor() == wait;
            (dialogsSeen == 0 ? waitWhileChecking : waitWhileWriting) |= waiting;
        });
        p.Click(IDC_CREATE);
        HWND save = p.WaitForDialog();
        ASSERT_NE(save, nullptr);
        // Read right after the save dialog appears; the normal cursor must already be back.
        waitAtSaveDialog = GetCursor() == wait;
        HWND name = GetDlgItem(save, 0x47C) ? GetDlgItem(save, 0x47C) : GetDlgItem(save, 0x480);
        Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(output.c_str()));
        Person::Press(save, IDOK);
        // Decoding, composing and writing the big pair may take long, so it gets 60 seconds.
        HWND box = p.WaitForDialog(60s);
        waitAtMessage = GetCursor() == wait;
        seen = ReadMessageBox(box);
        if (box != nullptr) Person::Press(box, IDOK);
        // Undoes the sharing of input queues before the helper goes on closing windows.
        AttachThreadInput(GetCurrentThreadId(), p.UiThread(), FALSE);
    });
    EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
    EXPECT_TRUE(waitWhileChecking);
    EXPECT_FALSE(waitAtSaveDialog);
    EXPECT_TRUE(waitWhileWriting);
    EXPECT_FALSE(waitAtMessage);
}

TEST_F(MainDialogTest, CreateNeverWritesOverASource) {
    // The same file reached through other spellings; Wine, like Windows,
    // finds files whatever the letter case.
    const std::wstring darkUpper = sources.folder / L"NIGHT.PNG";
    const std::wstring copy = sources.folder / L"copy.png";
    // A byte-identical copy at its own path, which must still be treated as another file.
    CopyFileW(sources.dark.c_str(), copy.c_str(), FALSE);
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        std::wstring output;
        bool written;  // whether `output` may change
    };
    const Case kCases[] = {
        {"output is source 1", {sources.dark, sources.bright}, sources.dark, false},
        {"output is source 2 in another case", {sources.dark, sources.bright}, sources.folder / L"Day.png", false},
        {"one file in both slots", {sources.dark, darkUpper}, sources.folder / L"both.png", false},
        {"an equal copy is a different file", {sources.dark, copy}, sources.folder / L"pair.png", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> dark = ReadBytes(sources.dark);
        const std::vector<std::uint8_t> bright = ReadBytes(sources.bright);
        SeenBox seen;
        bool saveShown = false;
        RunWithPerson(c.files, [&](Person& p) { seen = p.CreateAs(c.output, &saveShown); });
        // Every case reaches the save dialog; a refusal comes only once the output name is known.
        EXPECT_TRUE(saveShown);
        EXPECT_EQ(ReadBytes(sources.dark), dark);
        EXPECT_EQ(ReadBytes(sources.bright), bright);
        DWORD attributes = GetFileAttributesW(c.output.c_str());
        if (c.written) {
            EXPECT_TRUE(seen.informationIcon);
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        } else {
            // A refusal shows no box at all, so CreateAs returns a SeenBox with found false after
            // its 5-second wait.
            EXPECT_FALSE(seen.found) << testing::PrintToString(seen.text);
            // Outputs that name a source exist anyway and are already covered by the byte
            // comparisons above; the other refused outputs must not exist.
            if (c.output != sources.dark && c.output != sources.folder / L"Day.png") {
                EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
            }
        }
    }
}

TEST_F(MainDialogTest, SlotPathsLongerThanMaxPathAreReadWhole) {
    // A folder chain whose full path is past 259 characters.
    std::wstring deep = L"\\\\?\\" + sources.folder.path();
    std::wstring plain = sources.folder.path();
    while (plain.size() < 300) {
        deep += L"\\" + std::wstring(60, L'd');
        plain += L"\\" + std::wstring(60, L'd');
        // Levels are added until the plain path reaches 300 characters, each level 61 characters
        // long.
        CreateDirectoryW(deep.c_str(), nullptr);
    }
    const std::wstring dark = plain + L"\\night.png";
    const std::wstring bright = plain + L"\\day.png";
    // The fixtures are copied through the prefixed names; the drops below use the plain ones.
    ASSERT_TRUE(CopyFileW(sources.dark.c_str(), (deep + L"\\night.png").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(sources.bright.c_str(), (deep + L"\\day.png").c_str(), FALSE));
    const std::wstring output = sources.folder / L"long.png";
    SeenBox seen;
    std::wstring slotText;
    RunWithPerson({}, [&](Person& p) {
        p.Drop(IDC_SOURCE1, {dark});
        p.Drop(IDC_SOURCE2, {bright});
        slotText = TextOf(p.Item(IDC_SOURCE1));
        seen = p.CreateAs(output);
    });
    EXPECT_EQ(slotText, dark);
    EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
    ExpectComposed(output, {0.023, 220, 210, 10});
}

}  // namespace
