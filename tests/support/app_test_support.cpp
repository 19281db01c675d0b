// The app suites' shared fixtures and the Person driver.
#include "app_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "app/duoglint_app.h"
#include "bad_pictures.h"
#include "file_bytes.h"
#include "framework/command_line.h"
#include "framework/gdiplus_session.h"
#include "imaging/image_services.h"
#include "interleave_rule.h"
#include "png_chunks.h"
#include "resources/resource.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

// Keeps GDI+ open for the fixture encoder and the decoder used by checks.
class GdiplusEnvironment : public testing::Environment {
public:
    // The session is opened once before the first test and released after the last, so the fixture
    // PNGs and the decoding of outputs both run inside it.
    void SetUp() override { session_ = std::make_unique<plinth::misc::InitGDIPlus>(); }
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<plinth::misc::InitGDIPlus> session_;
};
// AddGlobalTestEnvironment takes ownership of the environment; the pointer is kept only so that
// registration runs during static initialisation.
[[maybe_unused]] const auto* const gGdiplus = testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace

std::wstring ProgramPath() {
    // Only a non-empty variable wins; an empty one falls back to the folder of the running test
    // executable.
    if (const wchar_t* given = _wgetenv(L"DUOGLINT_PROGRAM"); given != nullptr && *given != L'\0') return given;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    // Keeps the folder with its trailing backslash, so C:\b\tests.exe gives C:\b\Duoglint.exe;
    // with no backslash, npos + 1 wraps to 0 and the bare name is returned.
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Duoglint.exe";
}

std::wstring ConsoleToolPath() {
    const std::wstring program = ProgramPath();
    // Accepts either separator, because a path given through DUOGLINT_PROGRAM may use forward
    // slashes.
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"cli\\duoglint.exe";
}

Bgra SourcePixel(int which, int x, int y) {
    // The bytes wrap modulo 256 and alpha is always opaque; for example, which=1, x=2, y=1 gives
    // b=34+60+5=99, g=200-62-9=129 and r=90+40+70=200.
    return {static_cast<BYTE>(17 * x + 60 * y + 5 * which), static_cast<BYTE>(200 - 31 * x - 9 * which),
            static_cast<BYTE>(90 + 40 * y + 70 * which), 255};
}

testing::AssertionResult WritePng(const std::wstring& path, int width, int height, int which) {
    std::vector<Bgra> pixels;
    // Rows run top to bottom with x inner, so pixel (x, y) sits at index y*width+x.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.push_back(SourcePixel(which, x, y));
    }
    return testsupport::SaveWithGdiplus(path, L"image/png", width, height, pixels);
}

Sources::Sources() {
    // A constructor cannot stop on ASSERT, so each failure is recorded and the remaining fixtures
    // are still made.
    EXPECT_TRUE(WritePng(dark, 3, 2, 1));
    EXPECT_TRUE(WritePng(bright, 3, 2, 2));
    EXPECT_TRUE(testsupport::WriteFileBytes(text, std::string("not a picture")));
    // CreateDirectoryW fails if the folder already exists, so every Sources needs a fresh
    // TempFolder.
    EXPECT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
}

std::vector<HostileFile> MakeHostileFiles(const Sources& sources) {
    std::vector<HostileFile> hostile;
    // Every bad picture is expected to give the same kCannotOpen warning.
    for (const testsupport::BadPicture& bad : testsupport::WriteBadPictures(sources.folder.path(), sources.dark)) {
        hostile.push_back({bad.what, bad.path.wstring(), kCannotOpen});
    }
    EXPECT_FALSE(hostile.empty()) << "the bad pictures could not be written";
    hostile.push_back({"a folder", sources.subfolder, kCannotOpen});
    // A path that does not exist gets a different warning from one that cannot be decoded.
    hostile.push_back({"a missing file", sources / L"gone.png", kSelectSources});
    return hostile;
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
            // Row y starts y*stride bytes in, and each pixel is 4 bytes in B,G,R,A order.
            const BYTE* got = static_cast<const BYTE*>(view.data) + y * view.stride + 4 * x;
            // The output is twice the source in each direction, so output (5,3) comes from source
            // (2,1); FromDark chooses which picture that is.
            const Bgra in = SourcePixel(testsupport::FromDark(x, y) ? 1 : 2, x / 2, y / 2);
            const auto expected = [&](BYTE c) { return testsupport::ExpectedOutputByte(x, y, c, params); };
            // Alpha must pass through unchanged, while each colour byte goes through the
            // interleave rule.
            EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}),
                      (std::vector<int>{expected(in.b), expected(in.g), expected(in.r), in.a}))
                << "pixel " << x << "," << y;
        }
    }
    // The checks in the loop are EXPECTs, which never return early, so every successful Lock
    // reaches this Unlock.
    image->Unlock();
}

// gtest finds this printer through argument-dependent lookup and uses it to show Fields in failure
// messages.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << testing::PrintToString(f.gamma) << " " << testing::PrintToString(f.fade1) << " "
        << testing::PrintToString(f.fade2) << " " << testing::PrintToString(f.shift);
}

Fields ReadFields(HWND dialog) {
    using testsupport::TextOf;
    return {TextOf(GetDlgItem(dialog, IDC_GAMMA)), TextOf(GetDlgItem(dialog, IDC_FADE1)),
            TextOf(GetDlgItem(dialog, IDC_FADE2)), TextOf(GetDlgItem(dialog, IDC_SHIFT))};
}

const Fields kDefaultFields = {L"0.023000", L"220", L"210", L"10"};

// A preview counts as shown only when the button holds a bitmap.
bool HasPreview(HWND button) { return testsupport::Send(button, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0; }

void Person::Drop(int id, const std::vector<std::wstring>& files) {
    testsupport::Send(Item(id), WM_DROPFILES, reinterpret_cast<WPARAM>(testsupport::MakeDrop(files)), 0);
}

testsupport::SeenBox Person::CreateAs(const std::wstring& output, bool* saveDialogShown,
                                      const std::function<void()>& whileAsked) {
    // Click posts rather than sends, so it returns before the program reacts; WaitForDialog then
    // catches whatever opens.
    Click(IDC_CREATE);
    HWND save = WaitForDialog();
    const bool isFileDialog = save != nullptr && testsupport::IsFileDialog(save);
    if (saveDialogShown != nullptr) *saveDialogShown = isFileDialog;
    // A message box, or nothing at all within the patience limit, ends the command here; it is
    // read and dismissed.
    if (!isFileDialog) {
        const testsupport::SeenBox seen = testsupport::ReadMessageBox(save);
        if (save != nullptr) testsupport::Press(save, IDOK);
        return seen;
    }
    testsupport::TypeFileName(save, output);
    testsupport::Press(save, IDOK);
    // The save dialog may ask before replacing a file (a person says yes);
    // then it closes and the command goes on.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
    while (IsWindow(save) && std::chrono::steady_clock::now() < deadline) {
        HWND asked = dialogs_.FindNew();
        // Only a dialog owned by the save dialog is the replace question; marking it handled keeps
        // later waits from reporting it again.
        if (asked != nullptr && GetWindow(asked, GW_OWNER) == save) {
            dialogs_.MarkHandled(asked);
            if (whileAsked) whileAsked();
            testsupport::Press(asked, IDYES);
        }
        std::this_thread::sleep_for(20ms);
    }
    // A refusal shows nothing at all. Once the program answers again, the
    // command has ended, or is showing the one message it shows: a message
    // box, which disables the dialog that owns it from the moment it is made
    // (though it may become visible only a moment later).
    if (!testsupport::WaitUntilAnswering(main_)) {
        std::fprintf(stderr, "the program did not answer for %lld s after the save dialog\n",
                     static_cast<long long>(testsupport::kPatience.count()));
        return {};
    }
    // An enabled main window means no message box owns it, so the command ended silently.
    if (IsWindowEnabled(main_)) return {};
    HWND box = WaitForDialog();
    if (box == nullptr) return {};
    const testsupport::SeenBox seen = testsupport::ReadMessageBox(box);
    testsupport::Press(box, IDOK);
    return seen;
}

testsupport::SeenBox Person::CreateExpectingWarning() {
    Click(IDC_CREATE);
    HWND box = WaitForDialog();
    const testsupport::SeenBox seen = testsupport::ReadMessageBox(box);
    if (box != nullptr) {
        // A message box has its text in static 0xFFFF; anything else here
        // is the save dialog, which is cancelled.
        testsupport::Press(box, GetDlgItem(box, 0xFFFF) == nullptr ? IDCANCEL : IDOK);
    }
    return seen;
}

bool RunWithPerson(const std::vector<std::wstring>& files, const std::function<void(Person&)>& script,
                   bool* windowFound) {
    plinth::CommandLine commandLine;
    commandLine.files = files;
    const DWORD uiThread = GetCurrentThreadId();
    // The main dialog is recognised by its window title alone.
    const auto isMain = [](HWND window) { return testsupport::TextOf(window) == duoglint::kAppTitle; };
    // Set only by this thread once Run has returned; both helper loops stop on it.
    std::atomic<bool> finished{false};
    std::atomic<bool> found{false};
    // The helper drives the UI while this thread runs Run's message loop; the locals captured by
    // reference stay alive because join comes before return.
    std::thread helper([&] {
        HWND main = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
        // Polls every 50 ms until the dialog appears, the patience limit passes, or Run has
        // already ended.
        while (main == nullptr && !finished && std::chrono::steady_clock::now() < deadline) {
            main = testsupport::FindThreadDialog(uiThread, isMain);
            if (main == nullptr) std::this_thread::sleep_for(50ms);
        }
        if (main != nullptr) {
            found = true;
            Person person(uiThread, main);
            script(person);
        }
        // Other dialogs first, then the main one, until Run has returned.
        while (!finished) {
            // The main dialog may appear after the first search gave up, so it is looked for again
            // here.
            if (main == nullptr) main = testsupport::FindThreadDialog(uiThread, isMain);
            // Each pass closes one other dialog before touching the main one, since a dialog left
            // open would block the main window from closing.
            if (HWND other = testsupport::FindThreadDialog(uiThread, [main](HWND window) { return window != main; })) {
                testsupport::CloseDialog(other);
            } else if (main != nullptr) {
                PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    duoglint::Duoglint app;
    // Blocks this thread until the dialog closes.
    const bool answer = app.Run(&commandLine, SW_SHOWNORMAL);
    finished = true;
    helper.join();
    // Read only after join, so the helper's last write is visible.
    if (windowFound != nullptr) *windowFound = found;
    return answer;
}

}  // namespace apptest
