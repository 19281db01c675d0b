#pragma once
// What the app suites share: the fixture pictures, the main dialog's fields,
// and the Person who works the real main dialog from a helper thread.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdiplus_files.h"
#include "temp_folder.h"
#include "win_dialogs.h"
#include "synthesis/params.h"

namespace apptest {

inline constexpr wchar_t kTemplateText[] = L"画像をドロップしてください";
inline constexpr wchar_t kCannotOpen[] = L"画像を開くことができません。";
inline constexpr wchar_t kSelectSources[] = L"元画像を選択してください。";

// ---------------------------------------------------------------------------
// The programs under test: Duoglint.exe built beside this suite, or the copy
// DUOGLINT_PROGRAM names (one unpacked from a release); the console tool is
// cli\duoglint.exe beside it.

std::wstring ProgramPath();
std::wstring ConsoleToolPath();

// ---------------------------------------------------------------------------
// Fixtures on disk. GDI+ is open for the whole suite (app_test_support.cpp).

using testsupport::Bgra;

// Source pixels that differ in every channel, so a swapped channel or a
// misplaced pixel shows. `which` is 1 for the dark picture, 2 for the bright.
Bgra SourcePixel(int which, int x, int y);

// A width x height PNG of SourcePixel(which, ...), written by GDI+.
testing::AssertionResult WritePng(const std::wstring& path, int width, int height, int which);

// The pictures most tests use: two 3 x 2 PNGs, a text file and a folder.
struct Sources {
    testsupport::TempFolder folder;
    std::wstring dark = folder / std::wstring(L"night.png");
    std::wstring bright = folder / std::wstring(L"day.png");
    std::wstring text = folder / std::wstring(L"notes.txt");
    std::wstring subfolder = folder / std::wstring(L"album");
    Sources();
    // A path in the folder.
    std::wstring operator/(const std::wstring& name) const { return folder / name; }
};

// A test with the Sources pair in a folder of its own.
class WithSources : public testing::Test {
protected:
    Sources sources;
};

// Files a person may be handed that only look like pictures, and the warning
// Create gives for each. None may crash the program or leave it unusable.
struct HostileFile {
    const char* name;
    std::wstring path;
    const wchar_t* warning;
};
std::vector<HostileFile> MakeHostileFiles(const Sources& sources);

// Checks that `output` is the 6 x 4 composition of the Sources pair with
// `params`, pixel by pixel, against the rule stated in support/interleave_rule.h.
void ExpectComposed(const std::wstring& output, const synthesis::SynthesisParams& params);

// ---------------------------------------------------------------------------
// The main dialog's state as a person sees it.

struct Fields {
    std::wstring gamma, fade1, fade2, shift;
    bool operator==(const Fields&) const = default;
};
void PrintTo(const Fields& fields, std::ostream* os);
Fields ReadFields(HWND dialog);
extern const Fields kDefaultFields;

bool HasPreview(HWND button);

// ---------------------------------------------------------------------------
// A person at the main dialog, on a helper thread.

class Person {
public:
    Person(DWORD uiThread, HWND main) : main_(main), dialogs_(uiThread, main) {}
    HWND main() const { return main_; }
    HWND Item(int id) const { return GetDlgItem(main_, id); }
    DWORD UiThread() const { return dialogs_.Thread(); }

    // The next dialog (message box or file dialog) the program opens, or
    // null after `limit`.
    HWND WaitForDialog(std::chrono::milliseconds limit = testsupport::kPatience) {
        return dialogs_.WaitForNew(limit, watch_);
    }
    // Called again and again while waiting for a dialog, with the number of
    // dialogs seen so far.
    void WatchWhileWaiting(std::function<void(size_t dialogsSeen)> watch) { watch_ = std::move(watch); }

    void Click(int id) { PostMessageW(Item(id), BM_CLICK, 0, 0); }
    void Type(int id, const std::wstring& text) {
        testsupport::Send(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Drops `files` on control `id` as the shell does.
    void Drop(int id, const std::vector<std::wstring>& files);

    // Presses Create and answers the save dialog with `output`. Returns what
    // the program showed afterwards (found = false when nothing). When the
    // save dialog asks before replacing `output`, `whileAsked` runs before
    // the person says yes.
    testsupport::SeenBox CreateAs(const std::wstring& output, bool* saveDialogShown = nullptr,
                                  const std::function<void()>& whileAsked = {});
    // Presses Create and reads the message that comes instead of the save dialog.
    testsupport::SeenBox CreateExpectingWarning();

private:
    HWND main_;
    testsupport::ThreadDialogs dialogs_;
    std::function<void(size_t)> watch_;
};

// Shows the program's dialog as Duoglint::Run does, with `files` as the
// command line's, and runs `script` on a helper thread. Whatever the script
// leaves open is closed afterwards, so a failing script cannot hang the
// suite. Returns Run's answer.
bool RunWithPerson(const std::vector<std::wstring>& files, const std::function<void(Person&)>& script,
                   bool* windowFound = nullptr);

}  // namespace apptest
