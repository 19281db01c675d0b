#include "app/main_dialog.h"

#include <new>
#include <utility>
#include <vector>

#include "app/app_title.h"
#include "app/thumbnail.h"
#include "framework/drop_files.h"
#include "framework/file_dialog.h"
#include "framework/handles.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "framework/wait_cursor.h"
#include "resources/resource.h"
#include "synthesis/gamma_png.h"
#include "synthesis/params.h"

namespace duoglint {
namespace {

int WidthOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect.right - rect.left;
}

// The button keeps the bitmap it shows and hands back the one it showed
// before, which nothing else holds.
void SetPreview(HWND button, plinth::UniqueBitmap preview) {
    const HBITMAP shown = preview.release();
    plinth::UniqueBitmap replaced(reinterpret_cast<HBITMAP>(
        SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown))));
    // Shown again, the same bitmap stays the button's.
    if (replaced.get() == shown) (void)replaced.release();
}

// The whole text: a slot path may be longer than MAX_PATH, and a cut one
// would name a different file.
std::wstring WholeText(HWND window) {
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
    return a == b || plinth::misc::IsSameFile(a, b);
}

}  // namespace

void FillSlot(HWND button, const std::wstring& path) {
    if (plinth::UniqueBitmap preview = MakeThumbnail(path, WidthOf(button))) SetPreview(button, std::move(preview));
    SetWindowTextW(button, path.c_str());
}

LRESULT MainDialog::DropButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DROPFILES) return OnDropFiles(reinterpret_cast<HDROP>(wParam));
    // The button does not delete its image; the last preview goes with it.
    if (message == WM_DESTROY) SetPreview(window_, plinth::UniqueBitmap());
    return CallPrevious(message, wParam, lParam);
}

LRESULT MainDialog::DropButton::OnDropFiles(HDROP drop) {
    plinth::DropFiles files(drop);
    // Only the first of several dropped files counts.
    FillSlot(window_, files.GetFile(0));
    return 1;
}

INT_PTR MainDialog::OnInitDialog(WPARAM, LPARAM) {
    HICON icon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_MAIN));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SetWindowTextW(window_, kAppTitle);

    source1_.reset(new (std::nothrow) DropButton(window_, IDC_SOURCE1));
    source2_.reset(new (std::nothrow) DropButton(window_, IDC_SOURCE2));
    if (!source1_ || !source2_) {
        source1_.reset();
        source2_.reset();
        return 0;
    }

    // Command-line paths are taken as typed, even relative ones; Create
    // checks them when it runs.
    if (commandLine_ != nullptr) {
        const int slots[] = {IDC_SOURCE1, IDC_SOURCE2};
        for (size_t i = 0; i < 2 && i < commandLine_->files.size(); ++i) {
            FillSlot(GetDlgItem(window_, slots[i]), commandLine_->files[i]);
        }
    }

    SendMessageW(window_, WM_COMMAND, IDC_DEFAULTS, 0);
    return 1;
}

INT_PTR MainDialog::OnCommand(WPARAM wParam, LPARAM) {
    const int id = LOWORD(wParam);
    switch (id) {
        case IDC_SOURCE1:
        case IDC_SOURCE2: Browse(id); break;
        case IDC_DEFAULTS: RestoreFields(); break;
        case IDC_CREATE: Create(); break;
        default: break;
    }
    if (HIWORD(wParam) == EN_CHANGE && id >= IDC_GAMMA && id <= IDC_SHIFT) ReadField(id);
    return 0;
}

void MainDialog::Browse(int id) {
    std::wstring path;
    plinth::FileDialog dialog;
    if (!dialog.OpenOne(&path, window_)) return;
    FillSlot(GetDlgItem(window_, id), path);
}

void MainDialog::RestoreFields() {
    synthesis::RestoreDefaults();
    // Copies, because each text change parses back into currentParams at
    // once (EN_CHANGE arrives inside SetWindowTextW).
    const synthesis::SynthesisParams restored = synthesis::currentParams;
    SetWindowTextW(GetDlgItem(window_, IDC_GAMMA), synthesis::FormatGamma(restored.gamma).c_str());
    SetWindowTextW(GetDlgItem(window_, IDC_FADE1), synthesis::FormatInteger(restored.fade1).c_str());
    SetWindowTextW(GetDlgItem(window_, IDC_FADE2), synthesis::FormatInteger(restored.fade2).c_str());
    SetWindowTextW(GetDlgItem(window_, IDC_SHIFT), synthesis::FormatInteger(restored.shift).c_str());
}

void MainDialog::ReadField(int id) {
    wchar_t text[260] = {};
    GetWindowTextW(GetDlgItem(window_, id), text, 260);
    // An emptied field keeps the value it had.
    if (text[0] == L'\0') return;
    synthesis::SynthesisParams& params = synthesis::currentParams;
    switch (id) {
        case IDC_GAMMA: params.gamma = synthesis::ParseGamma(text); break;
        case IDC_FADE1: params.fade1 = synthesis::ParseInteger(text); break;
        case IDC_FADE2: params.fade2 = synthesis::ParseInteger(text); break;
        case IDC_SHIFT: params.shift = synthesis::ParseInteger(text); break;
        default: break;
    }
}

void MainDialog::Warn(const wchar_t* text) {
    MessageBoxW(window_, text, kAppTitle, MB_ICONWARNING | MB_OK);
}

void MainDialog::Create() {
    const std::wstring source1 = WholeText(GetDlgItem(window_, IDC_SOURCE1));
    const std::wstring source2 = WholeText(GetDlgItem(window_, IDC_SOURCE2));
    // Decoding two photos takes a noticeable time; the result (a warning or
    // the save dialog) comes with the normal cursor again.
    synthesis::SourceCheck check = synthesis::SourceCheck::Ok;
    {
        const plinth::WaitCursor busy;
        check = synthesis::CheckSources(source1, source2).check;
    }
    switch (check) {
        case synthesis::SourceCheck::Missing: Warn(L"元画像を選択してください。"); return;
        case synthesis::SourceCheck::CannotOpen: Warn(L"画像を開くことができません。"); return;
        case synthesis::SourceCheck::SizeMismatch: Warn(L"同じサイズの画像を選択してください。"); return;
        case synthesis::SourceCheck::Ok: break;
    }

    std::wstring output;
    plinth::FileDialog dialog;
    if (!dialog.Save(&output, window_) || output.empty()) return;
    // Judged by file identity, not spelling: another letter case or a short
    // form of a source must not let the writer replace that source.
    if (SameFile(output, source1) || SameFile(output, source2) || SameFile(source1, source2)) return;

    synthesis::GammaPngResult result;
    {
        const plinth::WaitCursor busy;
        result = synthesis::CreateGammaPng(output, source1, source2, synthesis::currentParams);
    }
    // Failures are silent: only the success message is missing.
    if (result.outcome != synthesis::GammaPngOutcome::Created) return;
    const std::wstring message = plinth::misc::FormatString(L"'%s' を作成しました。", output.c_str());
    MessageBoxW(window_, message.c_str(), kAppTitle, MB_ICONINFORMATION | MB_OK);
}

}  // namespace duoglint
