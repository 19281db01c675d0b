// The app suites' shared fixtures and the Person driver.
#include "app_test_support.h"

#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "app/duoglint_app.h"
#include "crafted_headers.h"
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
    void SetUp() override { session_ = std::make_unique<plinth::misc::InitGDIPlus>(); }
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<plinth::misc::InitGDIPlus> session_;
};
[[maybe_unused]] const auto* const gGdiplus = testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace

std::wstring ProgramPath() {
    if (const wchar_t* given = _wgetenv(L"DUOGLINT_PROGRAM"); given != nullptr && *given != L'\0') return given;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Duoglint.exe";
}

std::wstring ConsoleToolPath() {
    const std::wstring program = ProgramPath();
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"cli\\duoglint.exe";
}

Bgra SourcePixel(int which, int x, int y) {
    return {static_cast<BYTE>(17 * x + 60 * y + 5 * which), static_cast<BYTE>(200 - 31 * x - 9 * which),
            static_cast<BYTE>(90 + 40 * y + 70 * which), 255};
}

bool WritePng(const std::wstring& path, int width, int height, int which) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgra p = SourcePixel(which, x, y);
            bitmap.SetPixel(x, y, Gdiplus::Color(p.a, p.r, p.g, p.b));
        }
    }
    // The PNG encoder's class id, as GDI+ documents it.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Sources::Sources() {
    WritePng(dark, 3, 2, 1);
    WritePng(bright, 3, 2, 2);
    std::ofstream(text.c_str()) << "not a picture";
    CreateDirectoryW(subfolder.c_str(), nullptr);
}

std::vector<HostileFile> MakeHostileFiles(const Sources& sources) {
    const std::vector<std::uint8_t> png = testsupport::ReadFileBytes(sources.dark.c_str());
    WriteFileBytes(sources / L"cut.png", std::string(png.begin(), png.begin() + png.size() / 2));
    WriteFileBytes(sources / L"words.png", "These are words, not pixels.\r\n");
    WriteFileBytes(sources / L"empty.png", "");
    WriteFileBytes(sources / L"huge.png", crafted::PngHeader(60000, 60000) + std::string(64, '\0'));
    WriteFileBytes(sources / L"wide.png", crafted::PngHeader(2000000, 1) + std::string(64, '\0'));
    WriteFileBytes(sources / L"huge.bmp", crafted::BmpHeader(60000, -60000) + std::string(64, '\0'));
    return {
        {"truncated PNG", sources / L"cut.png", kCannotOpen},
        {"text named .png", sources / L"words.png", kCannotOpen},
        {"zero-byte file", sources / L"empty.png", kCannotOpen},
        {"PNG claiming 60000 x 60000", sources / L"huge.png", kCannotOpen},
        {"PNG claiming 2000000 x 1", sources / L"wide.png", kCannotOpen},
        {"BMP claiming 60000 x 60000", sources / L"huge.bmp", kCannotOpen},
        {"a folder", sources.subfolder, kCannotOpen},
        {"a missing file", sources / L"gone.png", kSelectSources},
    };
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
            const BYTE* got = static_cast<const BYTE*>(view.data) + y * view.stride + 4 * x;
            const Bgra in = SourcePixel(testsupport::FromDark(x, y) ? 1 : 2, x / 2, y / 2);
            const auto expected = [&](BYTE c) { return testsupport::ExpectedOutputByte(x, y, c, params); };
            EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}),
                      (std::vector<int>{expected(in.b), expected(in.g), expected(in.r), in.a}))
                << "pixel " << x << "," << y;
        }
    }
    image->Unlock();
}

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

bool HasPreview(HWND button) { return testsupport::Send(button, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0; }

void Person::Drop(int id, const std::vector<std::wstring>& files) {
    testsupport::Send(Item(id), WM_DROPFILES, reinterpret_cast<WPARAM>(testsupport::MakeDrop(files)), 0);
}

testsupport::SeenBox Person::CreateAs(const std::wstring& output, bool* saveDialogShown) {
    Click(IDC_CREATE);
    HWND save = WaitForDialog();
    const bool isFileDialog = save != nullptr && testsupport::IsFileDialog(save);
    if (saveDialogShown != nullptr) *saveDialogShown = isFileDialog;
    if (!isFileDialog) {
        const testsupport::SeenBox seen = testsupport::ReadMessageBox(save);
        if (save != nullptr) testsupport::Press(save, IDOK);
        return seen;
    }
    testsupport::TypeFileName(save, output);
    testsupport::Press(save, IDOK);
    for (;;) {
        // Long enough for the small fixtures to be written; a refusal
        // shows nothing at all.
        HWND box = WaitForDialog(5s);
        if (box == nullptr) return {};
        if (GetWindow(box, GW_OWNER) == save && IsWindow(save)) {
            // The save dialog asks before replacing a file; a person says yes.
            testsupport::Press(box, IDYES);
            continue;
        }
        const testsupport::SeenBox seen = testsupport::ReadMessageBox(box);
        testsupport::Press(box, IDOK);
        return seen;
    }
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
    const auto isMain = [](HWND window) { return testsupport::TextOf(window) == duoglint::kAppTitle; };
    std::atomic<bool> finished{false};
    std::atomic<bool> found{false};
    std::thread helper([&] {
        HWND main = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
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
            if (main == nullptr) main = testsupport::FindThreadDialog(uiThread, isMain);
            if (HWND other = testsupport::FindThreadDialog(uiThread, [main](HWND window) { return window != main; })) {
                testsupport::CloseDialog(other);
            } else if (main != nullptr) {
                PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    duoglint::Duoglint app;
    const bool answer = app.Run(&commandLine, SW_SHOWNORMAL);
    finished = true;
    helper.join();
    if (windowFound != nullptr) *windowFound = found;
    return answer;
}

}  // namespace apptest
