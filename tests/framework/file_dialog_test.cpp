// plinth::FileDialog: the common open and save dialogs, driven from a second
// thread as a person would, and the warnings for their failures.
#include <windows.h>
#include <commdlg.h>
#include <cderr.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/file_dialog.h"
#include "tests/support/temp_folder.h"
#include "tests/support/win_dialogs.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Press;
using testsupport::TextOf;
using testsupport::TypeFileName;

// Runs `script` on a helper thread against the dialogs this thread opens.
// Afterwards it keeps the thread from hanging: a dialog nobody expected is
// closed at once, one the script left open after a grace period.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(DialogDriver&)> script)
        : dialogs_(GetCurrentThreadId()), thread_([this, script] {
              script(*this);
              CloseLeftovers();
          }) {}
    ~DialogDriver() {
        done_ = true;
        thread_.join();
    }

    // The next dialog not handled before, or null when none came.
    HWND WaitForDialog() {
        HWND found = dialogs_.WaitForNew(testsupport::kPatience);
        if (found == nullptr) timedOut = true;
        return found;
    }

    std::atomic<bool> timedOut{false};
    // Dialogs the script did not expect; each was closed.
    std::vector<std::wstring> unexpected;

private:
    void CloseLeftovers() {
        // A dialog the script has handled and still not closed by now was
        // left open by mistake (it would keep the call under test waiting).
        const auto graceEnds = std::chrono::steady_clock::now() + testsupport::kPatience;
        while (!done_) {
            HWND extra = dialogs_.FindNew();
            if (extra == nullptr && std::chrono::steady_clock::now() > graceEnds) {
                for (HWND window : dialogs_.Handled()) {
                    if (IsWindow(window) && IsWindowVisible(window)) extra = window;
                }
            }
            if (extra != nullptr) {
                dialogs_.MarkHandled(extra);
                unexpected.push_back(TextOf(extra) + L": " + testsupport::ReadMessageBox(extra).text);
                testsupport::CloseDialog(extra);
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    testsupport::ThreadDialogs dialogs_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What a file dialog showed before the person typed a name and pressed OK.
struct SeenFileDialog {
    std::wstring title;
    std::wstring filter;  // the file types offered (cmb1)
    HWND owner = nullptr;
};

// True when an Explorer-style file dialog shows `folder` (letter case and a
// trailing separator aside, as Windows names folders).
bool ShowsFolder(HWND dialog, const std::wstring& folder) {
    wchar_t shown[MAX_PATH] = {};
    testsupport::Send(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(shown));
    std::wstring a = shown, b = folder;
    for (std::wstring* text : {&a, &b}) {
        while (!text->empty() && (text->back() == L'\\' || text->back() == L'/')) text->pop_back();
    }
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// A driver script: answers the next file dialog with `name`, noting in
// `seen` what it showed.
std::function<void(DialogDriver&)> AnswerWith(std::wstring name, SeenFileDialog& seen) {
    return [name, &seen](DialogDriver& d) {
        HWND dialog = d.WaitForDialog();
        if (dialog == nullptr) return;
        seen = {TextOf(dialog), TextOf(GetDlgItem(dialog, 0x470)), GetWindow(dialog, GW_OWNER)};
        TypeFileName(dialog, name);
        Press(dialog, IDOK);
    };
}

class FileDialogTest : public testing::Test {
protected:
    void SetUp() override {
        owner_ = CreateWindowExW(0, L"STATIC", L"file dialog owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    void TearDown() override { DestroyWindow(owner_); }
    std::wstring MakeFile(const std::wstring& name) {
        const std::wstring path = folder_ / name;
        std::ofstream(path.c_str(), std::ios::binary).flush();
        return path;
    }

    HWND owner_ = nullptr;
    testsupport::TempFolder folder_;
    const std::wstring folderPath_ = folder_.path().wstring();
};

TEST_F(FileDialogTest, SaveReturnsTheTypedNameWithItsExtension) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* chosen;
    };
    const Case kCases[] = {
        {L"result", L"result.png"},
        {L"写真の結果.png", L"写真の結果.png"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
        SeenFileDialog seen;
        std::wstring path = L"untouched";
        bool chosen = false;
        {
            DialogDriver driver(AnswerWith(folder_ / std::wstring(c.typed), seen));
            plinth::FileDialog dialog;
            chosen = dialog.Save(&path, owner_);
        }
        EXPECT_TRUE(chosen);
        EXPECT_EQ(path, folder_ / std::wstring(c.chosen));
        EXPECT_EQ(seen.title, L"保存ファイル名を入力してください");
        EXPECT_EQ(seen.filter, L"PNGファイル (*.png)");
        EXPECT_EQ(seen.owner, owner_);
    }
}

TEST_F(FileDialogTest, CancelIsSilentAndLeavesResultsAlone) {
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "open");
        std::wstring path = L"untouched";
        std::vector<std::wstring> list = {L"earlier"};
        bool chosen = true;
        std::vector<std::wstring> unexpected;
        bool timedOut = false;
        {
            DialogDriver driver([](DialogDriver& d) {
                if (HWND dialog = d.WaitForDialog()) Press(dialog, IDCANCEL);
            });
            plinth::FileDialog dialog;
            chosen = save ? dialog.Save(&path, owner_) : dialog.Open(&list, owner_);
            unexpected = driver.unexpected;
            timedOut = driver.timedOut;
        }
        EXPECT_FALSE(chosen);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
        EXPECT_EQ(path, L"untouched");
        EXPECT_EQ(list, std::vector<std::wstring>{L"earlier"});
    }
}

TEST_F(FileDialogTest, OpenAppendsTheChosenFile) {
    const std::wstring file = MakeFile(L"source.png");
    enum class Call { OpenWithList, OpenWithoutList, OpenOne };
    for (Call call : {Call::OpenWithList, Call::OpenWithoutList, Call::OpenOne}) {
        SCOPED_TRACE(static_cast<int>(call));
        SeenFileDialog seen;
        std::vector<std::wstring> list = {L"earlier"};
        std::wstring path = L"untouched";
        bool chosen = false;
        {
            DialogDriver driver(AnswerWith(file, seen));
            plinth::FileDialog dialog;
            switch (call) {
            case Call::OpenWithList: chosen = dialog.Open(&list, owner_); break;
            case Call::OpenWithoutList: chosen = dialog.Open(nullptr, owner_); break;
            case Call::OpenOne: chosen = dialog.OpenOne(&path, owner_); break;
            }
        }
        EXPECT_TRUE(chosen);
        EXPECT_EQ(seen.title, L"処理したいファイルを選択してください");
        EXPECT_EQ(seen.filter, L"全てのファイル (*.*)");
        EXPECT_EQ(seen.owner, owner_);
        const std::vector<std::wstring> expected = call == Call::OpenWithList
                                                       ? std::vector<std::wstring>{L"earlier", file}
                                                       : std::vector<std::wstring>{L"earlier"};
        EXPECT_EQ(list, expected);
        EXPECT_EQ(path, call == Call::OpenOne ? file : L"untouched");
    }
}

// A caller may ask for more than one file by presetting the flag.
class MultipleFileDialog : public plinth::FileDialog {
public:
    MultipleFileDialog() { openRequest_.Flags = OFN_ALLOWMULTISELECT; }
};

TEST_F(FileDialogTest, MultipleSelectionJoinsFolderAndNames) {
    MakeFile(L"one.png");
    MakeFile(L"two.png");
    std::vector<std::wstring> list;
    bool chosen = false;
    {
        DialogDriver driver([&](DialogDriver& d) {
            HWND dialog = d.WaitForDialog();
            if (dialog == nullptr) return;
            // Typing a folder and confirming opens it, as it does for a person.
            TypeFileName(dialog, folderPath_);
            Press(dialog, IDOK);
            // The sign that it has: the dialog's folder is that folder.
            const auto started = std::chrono::steady_clock::now();
            while (!ShowsFolder(dialog, folderPath_) &&
                   std::chrono::steady_clock::now() < started + testsupport::kPatience) {
                std::this_thread::sleep_for(20ms);
            }
            TypeFileName(dialog, L"\"two.png\" \"one.png\"");
            Press(dialog, IDOK);
        });
        MultipleFileDialog dialog;
        chosen = dialog.Open(&list, owner_);
    }
    EXPECT_TRUE(chosen);
    EXPECT_EQ(list,
              (std::vector<std::wstring>{folder_ / std::wstring(L"two.png"), folder_ / std::wstring(L"one.png")}));
}

struct FailureCase {
    DWORD code;
    plinth::FileDialog::Kind kind;
    const wchar_t* text;
};

// The first row of each kind is also shown as a real message box below.
const FailureCase kFailureCases[] = {
    {FNERR_BUFFERTOOSMALL, plinth::FileDialog::Kind::Open, L"選択したファイルの数が多過ぎます。"},
    {FNERR_INVALIDFILENAME, plinth::FileDialog::Kind::Save, L"ファイルの選択に失敗しました。\nErrCode:0x00003002"},
    {FNERR_BUFFERTOOSMALL, plinth::FileDialog::Kind::Save, L"ファイルの選択に失敗しました。\nErrCode:0x00003003"},
    {FNERR_INVALIDFILENAME, plinth::FileDialog::Kind::Open, L"ファイルの選択に失敗しました。\nErrCode:0x00003002"},
    {CDERR_DIALOGFAILURE, plinth::FileDialog::Kind::Open, L"ファイルの選択に失敗しました。\nErrCode:0x0000FFFF"},
    {CDERR_STRUCTSIZE, plinth::FileDialog::Kind::Save, L"ファイルの選択に失敗しました。\nErrCode:0x00000001"},
};

TEST(FileDialogTextTest, FailureTexts) {
    for (const FailureCase& c : kFailureCases) {
        EXPECT_EQ(plinth::FileDialog::FailureText(c.code, c.kind), c.text) << "code " << c.code;
    }
}

// Wine cannot be made to fail these ways: a multiple selection larger than
// the buffer crashes inside Wine's dialog, and the other codes need requests
// the wrapper never makes. The message boxes are shown for the codes instead.
TEST_F(FileDialogTest, FailureMessageBoxShowsTheTextWithAWarning) {
    for (const FailureCase& c : {kFailureCases[0], kFailureCases[1]}) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        testsupport::SeenBox seen;
        {
            DialogDriver driver([&](DialogDriver& d) {
                if (HWND box = d.WaitForDialog()) {
                    seen = testsupport::ReadMessageBox(box);
                    Press(box, IDOK);
                }
            });
            plinth::FileDialog::ShowFailure(owner_, c.code, c.kind);
        }
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.owner, owner_);
        EXPECT_FALSE(seen.hasCancel);
        EXPECT_TRUE(seen.warningIcon);
    }
}

}  // namespace
