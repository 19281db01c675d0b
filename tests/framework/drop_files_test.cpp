// plinth::DropFiles: reading the paths of a drop and finishing it once.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/drop_files.h"
#include "tests/support/framework_test_dialog.h"
#include "tests/support/win_dialogs.h"

namespace {

// Checked at compile time, so a change that makes DropFiles copyable fails the build rather than a
// test.
static_assert(!std::is_copy_constructible_v<plinth::DropFiles>, "a copy would finish the drop twice");

TEST(DropFilesTest, GetFileReadsTheDroppedPaths) {
    // 3 + 150 + 1 + 150 + 4 = 308 characters, past MAX_PATH (260), so GetFile must size its buffer
    // to the name rather than cut it at a fixed length.
    const std::wstring longPath = L"C:\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b') + L".png";
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        bool wide;
        std::vector<std::pair<UINT, std::wstring>> expected;
    };
    // Indexes past the last file read as empty text; for DragQueryFile 0xFFFFFFFF asks for the
    // file count, and the empty result shows GetFile does not hand that count back as a path.
    const Case kCases[] = {
        {"two files",
         {L"C:\\images\\left.png", L"D:\\right.png"},
         true,
         {{0, L"C:\\images\\left.png"}, {1, L"D:\\right.png"}, {2, L""}, {0xFFFFFFFF, L""}}},
        {"Japanese names", {L"C:\\写真\\夕焼け.png"}, true, {{0, L"C:\\写真\\夕焼け.png"}}},
        {"longer than MAX_PATH", {longPath}, true, {{0, longPath}}},
        {"ANSI names", {L"C:\\narrow.png"}, false, {{0, L"C:\\narrow.png"}, {1, L""}}},
        {"nothing dropped", {}, true, {{0, L""}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HDROP drop = testsupport::MakeDrop(c.files, c.wide);
        ASSERT_NE(drop, nullptr);
        frameworktest::TestDialog dialog;
        std::vector<std::pair<UINT, std::wstring>> read;
        // Runs inside the WM_DROPFILES handling; the DropFiles object ends with the lambda, and
        // that is what finishes the drop.
        dialog.onDrop = [&](HDROP handle) {
            plinth::DropFiles files(handle);
            for (const auto& expected : c.expected) read.push_back({expected.first, files.GetFile(expected.first)});
        };
        frameworktest::ModelessDialog shown(dialog);
        // SendMessageW returns only after the dialog handled the message, so read is complete on
        // the next line.
        SendMessageW(shown.window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        EXPECT_EQ(read, c.expected);
        // DragFinish released the memory.
        EXPECT_EQ(GlobalSize(drop), 0u);
    }
}

}  // namespace
