// The Create button (app/create_command.cpp): warnings for unusable
// sources, the written PNG and its message, the wait cursor meanwhile, and
// never a source overwritten.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "app/create_command.h"
#include "resources/resource.h"
#include "tests/support/app_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_chunks.h"
#include "tests/support/recorded_outputs.h"

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using namespace testsupport;
using CreateCommandTest = WithSources;

TEST_F(CreateCommandTest, CreateWarnsAboutUnusableSources) {
    const std::wstring tall = sources / L"tall.png";
    const std::wstring square = sources / L"square.png";
    ASSERT_TRUE(WritePng(square, 100, 100, 1));
    ASSERT_TRUE(WritePng(tall, 100, 101, 2));
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        const wchar_t* warning;
    };
    const Case kCases[] = {
        {"both slots empty", {}, L"元画像を選択してください。"},
        {"bright slot empty", {sources.dark}, L"元画像を選択してください。"},
        {"dark slot missing file", {sources / L"gone.png", sources.bright}, L"元画像を選択してください。"},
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

// Pictures saved from the web and kept from phones: a WebP (which GDI+
// does not read) and a BMP whose alpha GDI+ would drop, composed as any other.
TEST_F(CreateCommandTest, CreateTakesPicturesGdiplusDoesNotRead) {
    const auto fixture = [](const char* name) {
        std::wstring path = L"Z:";
        for (const char c : std::string(DUOGLINT_FORMATS_DIR) + "/" + name) path += c == '/' ? L'\\' : wchar_t(c);
        return path;
    };
    const std::wstring web = sources / L"from the web.webp";
    const std::wstring alpha = sources / L"alpha.bmp";
    ASSERT_TRUE(CopyFileW(fixture("webp-lossy-alpha.webp").c_str(), web.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(fixture("bmp-class-32-alpha.bmp").c_str(), alpha.c_str(), FALSE));
    const std::wstring output = sources / L"web.png";
    SeenBox seen;
    RunWithPerson({web, alpha}, [&](Person& p) { seen = p.CreateAs(output); });
    EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
    EXPECT_TRUE(seen.informationIcon);
}

TEST_F(CreateCommandTest, CreateWritesThePngAndSaysSo) {
    const std::wstring output = sources / L"結果";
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

// The samples at the defaults give the bytes Create wrote before the
// command-line tool's opt-in refinements existed.
TEST_F(CreateCommandTest, CreateWritesWhatItAlwaysHas) {
    const std::wstring dark = sources / L"sample-night.png", bright = sources / L"sample-day.png";
    // The source tree, on Wine's drive for the Linux root.
    std::wstring samples = L"Z:";
    for (const char c : std::string(DUOGLINT_SAMPLES)) samples += c == '/' ? L'\\' : wchar_t(c);
    ASSERT_TRUE(CopyFileW((samples + L"\\night.png").c_str(), dark.c_str(), TRUE));
    ASSERT_TRUE(CopyFileW((samples + L"\\day.png").c_str(), bright.c_str(), TRUE));
    const std::wstring output = sources / L"sample-out.png";
    SeenBox seen;
    RunWithPerson({dark, bright}, [&](Person& p) { seen = p.CreateAs(output); });
    ASSERT_TRUE(seen.informationIcon) << testing::PrintToString(seen.text);
    EXPECT_EQ(recorded::DigestOf(ReadFileBytes(output.c_str())), recorded::PlainSamplesFile(sizeof(void*) == 4));
}

// Replacing a file replaces its contents: a hidden file stays hidden (the
// attributes and security go with the file), and a file marked read-only
// is left as it is, with a warning saying why.
TEST_F(CreateCommandTest, CreateReplacesContentsOnly) {
    const std::wstring hidden = sources / L"hidden.png", locked = sources / L"locked.png";
    for (const std::wstring& path : {hidden, locked})
        ASSERT_TRUE(testsupport::WriteFileBytes(path, std::string("old")));
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    SeenBox hiddenSeen, lockedSeen;
    HWND main = nullptr;
    RunWithPerson({sources.dark, sources.bright}, [&](Person& p) {
        main = p.main();
        hiddenSeen = p.CreateAs(hidden);
        lockedSeen = p.CreateAs(locked);
    });
    EXPECT_EQ(hiddenSeen.text, L"'" + hidden + L"' を作成しました。");
    EXPECT_NE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ExpectComposed(hidden, {0.023, 220, 210, 10});
    EXPECT_EQ(lockedSeen.text, L"'" + locked + L"' は読み取り専用のため、作成できませんでした。");
    EXPECT_EQ(lockedSeen.caption, duoglint::kAppTitle);
    EXPECT_TRUE(lockedSeen.warningIcon);
    EXPECT_EQ(lockedSeen.owner, main);
    EXPECT_EQ(testsupport::ReadFileBytes(locked.c_str()), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_NE(GetFileAttributesW(locked.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Each way a write can end, in the words the person reads.
TEST(CreateFailureTextTest, NamesTheFileAndTheReason) {
    using imaging::PngWriteResult;
    using synthesis::GammaPngOutcome;
    const std::wstring output = L"D:\\写真\\まとめ.png";
    // Every text but two: the file not made, then why.
    const std::wstring notMade = L"'D:\\写真\\まとめ.png' を作成できませんでした。\n";
    const std::wstring sources = notMade + L"元画像を読み込めません（作成中に変更されましたか？）。";
    const std::wstring tooLarge = notMade + L"画像が大きすぎて、メモリが足りません。";
    struct Case {
        GammaPngOutcome outcome;
        PngWriteResult write;
        std::wstring text;
    };
    const Case kCases[] = {
        {GammaPngOutcome::Created, PngWriteResult::Ok, L""},
        {GammaPngOutcome::CannotOpen, PngWriteResult::Ok, sources},
        {GammaPngOutcome::SizeMismatch, PngWriteResult::Ok, sources},
        {GammaPngOutcome::LockFailed, PngWriteResult::Ok, sources},
        {GammaPngOutcome::TooLarge, PngWriteResult::Ok, tooLarge},
        {GammaPngOutcome::TooLarge, PngWriteResult::InvalidSize, tooLarge},
        {GammaPngOutcome::TooLarge, PngWriteResult::OutOfMemory, tooLarge},
        {GammaPngOutcome::WriteFailed, PngWriteResult::TargetReadOnly,
         L"'D:\\写真\\まとめ.png' は読み取り専用のため、作成できませんでした。"},
        {GammaPngOutcome::WriteFailed, PngWriteResult::CannotCreate, notMade + L"保存先のフォルダーに書き込めません。"},
        {GammaPngOutcome::WriteFailed, PngWriteResult::WriteFailed,
         notMade + L"ディスクの空き容量が足りないか、保存先が取り外されました。"},
        {GammaPngOutcome::WriteFailed, PngWriteResult::InvalidSize, tooLarge},
        {GammaPngOutcome::WriteFailed, PngWriteResult::OutOfMemory, tooLarge},
        {GammaPngOutcome::WriteFailed, PngWriteResult::DeflateFailed, notMade + L"PNG の圧縮に失敗しました。"},
        {GammaPngOutcome::WriteFailed, PngWriteResult::ProducerFailed, sources},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "outcome " << static_cast<int>(c.outcome) << ", write "
                                        << static_cast<int>(c.write));
        synthesis::GammaPngResult result;
        result.outcome = c.outcome;
        result.write = c.write;
        EXPECT_EQ(duoglint::CreateFailureText(result, output), c.text);
    }
}

// The world changing while the save dialog asks before replacing the file:
// the file that was there is kept, and the person is told it was not
// written and why.
TEST_F(CreateCommandTest, CreateSaysWhyTheFileWasNotWritten) {
    const std::wstring folder = sources / L"removed";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    struct Case {
        const char* name;
        std::wstring output;
        std::function<bool()> meanwhile;  // what changes while the person is asked
        const wchar_t* reason;
        enum { Nothing, Folder, OldFile } after;  // what `output` is afterwards
    };
    const Case kCases[] = {
        {"its folder removed", folder + L"\\out.png",
         [&] { return DeleteFileW((folder + L"\\out.png").c_str()) && RemoveDirectoryW(folder.c_str()); },
         L"保存先のフォルダーに書き込めません。", Case::Nothing},
        {"a folder in its place", sources / L"taken.png",
         [&] {
             const std::wstring taken = sources / L"taken.png";
             return DeleteFileW(taken.c_str()) && CreateDirectoryW(taken.c_str(), nullptr);
         },
         L"保存先のフォルダーに書き込めません。", Case::Folder},
        {"a source of another size", sources / L"resized.png",
         [&] { return static_cast<bool>(WritePng(sources.bright, 4, 2, 2)); },
         L"元画像を読み込めません（作成中に変更されましたか？）。", Case::OldFile},
        {"a source no longer a picture", sources / L"unread.png",
         [&] { return testsupport::WriteFileBytes(sources.dark, std::string("not a picture")); },
         L"元画像を読み込めません（作成中に変更されましたか？）。", Case::OldFile},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFileBytes(c.output, std::string("old")));
        ASSERT_TRUE(WritePng(sources.dark, 3, 2, 1));
        ASSERT_TRUE(WritePng(sources.bright, 3, 2, 2));
        SeenBox seen;
        HWND main = nullptr;
        bool changed = false;
        RunWithPerson({sources.dark, sources.bright}, [&](Person& p) {
            main = p.main();
            seen = p.CreateAs(c.output, nullptr, [&] { changed = c.meanwhile(); });
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(seen.text, L"'" + c.output + L"' を作成できませんでした。\n" + c.reason);
        EXPECT_EQ(seen.caption, duoglint::kAppTitle);
        EXPECT_TRUE(seen.warningIcon);
        EXPECT_EQ(seen.owner, main);
        const DWORD attributes = GetFileAttributesW(c.output.c_str());
        switch (c.after) {
        case Case::Nothing: EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES); break;
        case Case::Folder:
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            break;
        case Case::OldFile:
            EXPECT_EQ(testsupport::ReadFileBytes(c.output.c_str()), std::vector<std::uint8_t>({'o', 'l', 'd'}));
            break;
        }
    }
}

// A disk with no byte free and one mounted read-only, small and made for
// the purpose (tests/support/small_disks.sh; CTest mounts them): the person
// is told the file was not made and why, and each folder is left as it was,
// the file that was there included. Windows' save dialog tries creating a
// new file itself and says so when it cannot, so there the new file on the
// read-only disk reaches Create only when the disk became read-only after
// the dialog closed; Wine's dialog does not try, and this case runs as that.
TEST_F(CreateCommandTest, CreateOnAFullOrReadOnlyDiskSaysWhy) {
    std::wstring disks = L"Z:";
    for (const char c : std::string(DUOGLINT_SMALL_DISKS)) disks += c == '/' ? L'\\' : wchar_t(c);
    const std::string unavailable = ReadFileBytes<std::string>(disks + L"\\unavailable");
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_NE(GetFileAttributesW((disks + L"\\full").c_str()), INVALID_FILE_ATTRIBUTES)
        << "run through CTest, whose fixture mounts the small disks";
    const auto names = [](const std::wstring& folder) {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW entry;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return found;
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") found.push_back(name);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::wstring diskFull = L"ディスクの空き容量が足りないか、保存先が取り外されました。";
    const std::wstring folderNotWritable = L"保存先のフォルダーに書き込めません。";
    struct Case {
        const char* name;
        std::wstring folder, file;
        const std::wstring& reason;
        std::vector<std::wstring> folderAfter;
    };
    const Case kCases[] = {
        {"a full disk", disks + L"\\full", L"out.png", diskFull, {L"filler"}},
        {"a new file on a read-only disk", disks + L"\\read-only", L"new.png", folderNotWritable, {L"old.png"}},
        {"replacing a file on a read-only disk", disks + L"\\read-only", L"old.png", folderNotWritable, {L"old.png"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring output = c.folder + L"\\" + c.file;
        SeenBox seen;
        HWND main = nullptr;
        RunWithPerson({sources.dark, sources.bright}, [&](Person& p) {
            main = p.main();
            seen = p.CreateAs(output);
        });
        EXPECT_EQ(seen.text, L"'" + output + L"' を作成できませんでした。\n" + c.reason);
        EXPECT_EQ(seen.caption, duoglint::kAppTitle);
        EXPECT_TRUE(seen.warningIcon);
        EXPECT_EQ(seen.owner, main);
        EXPECT_EQ(names(c.folder), c.folderAfter);
    }
    EXPECT_EQ(ReadFileBytes((disks + L"\\read-only\\old.png").c_str()), std::vector<std::uint8_t>({'o', 'l', 'd'}));
}

// Decoding and writing a photo-sized pair takes seconds: the program shows
// the wait cursor meanwhile, and the normal one with every dialog the person
// has to answer.
TEST_F(CreateCommandTest, CreateShowsTheWaitCursorWhileItWorks) {
    const std::wstring big1 = sources / L"big1.png", big2 = sources / L"big2.png";
    ASSERT_TRUE(WritePng(big1, 1200, 1200, 1));
    ASSERT_TRUE(WritePng(big2, 1200, 1200, 2));
    const std::wstring output = sources / L"big.png";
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
        p.WatchWhileWaiting([&](size_t dialogsSeen) {
            const bool waiting = GetCursor() == wait;
            (dialogsSeen == 0 ? waitWhileChecking : waitWhileWriting) |= waiting;
        });
        p.Click(IDC_CREATE);
        HWND save = p.WaitForDialog();
        ASSERT_NE(save, nullptr);
        waitAtSaveDialog = GetCursor() == wait;
        testsupport::TypeFileName(save, output);
        testsupport::Press(save, IDOK);
        HWND box = p.WaitForDialog();
        waitAtMessage = GetCursor() == wait;
        seen = testsupport::ReadMessageBox(box);
        if (box != nullptr) testsupport::Press(box, IDOK);
        AttachThreadInput(GetCurrentThreadId(), p.UiThread(), FALSE);
    });
    EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
    EXPECT_TRUE(waitWhileChecking);
    EXPECT_FALSE(waitAtSaveDialog);
    EXPECT_TRUE(waitWhileWriting);
    EXPECT_FALSE(waitAtMessage);
}

TEST_F(CreateCommandTest, CreateNeverWritesOverASource) {
    // The same file reached through other spellings; Wine, like Windows,
    // finds files whatever the letter case.
    const std::wstring darkUpper = sources / L"NIGHT.PNG";
    const std::wstring copy = sources / L"copy.png";
    CopyFileW(sources.dark.c_str(), copy.c_str(), FALSE);
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        std::wstring output;
        bool written;  // whether `output` may change
    };
    const Case kCases[] = {
        {"output is source 1", {sources.dark, sources.bright}, sources.dark, false},
        {"output is source 2 in another case", {sources.dark, sources.bright}, sources / L"Day.png", false},
        {"one file in both slots", {sources.dark, darkUpper}, sources / L"both.png", false},
        {"an equal copy is a different file", {sources.dark, copy}, sources / L"pair.png", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> dark = testsupport::ReadFileBytes(sources.dark.c_str());
        const std::vector<std::uint8_t> bright = testsupport::ReadFileBytes(sources.bright.c_str());
        SeenBox seen;
        bool saveShown = false;
        RunWithPerson(c.files, [&](Person& p) { seen = p.CreateAs(c.output, &saveShown); });
        EXPECT_TRUE(saveShown);
        EXPECT_EQ(testsupport::ReadFileBytes(sources.dark.c_str()), dark);
        EXPECT_EQ(testsupport::ReadFileBytes(sources.bright.c_str()), bright);
        DWORD attributes = GetFileAttributesW(c.output.c_str());
        if (c.written) {
            EXPECT_TRUE(seen.informationIcon);
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        } else {
            EXPECT_FALSE(seen.found) << testing::PrintToString(seen.text);
            if (c.output != sources.dark && c.output != sources / L"Day.png") {
                EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
            }
        }
    }
}

}  // namespace
