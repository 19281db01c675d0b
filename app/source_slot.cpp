// The source slots: drops, previews and the path each slot holds.
#include "app/source_slot.h"

#include <utility>
#include <vector>

#include "app/thumbnail.h"
#include "framework/drop_files.h"
#include "framework/handles.h"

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
    plinth::UniqueBitmap replaced(
        reinterpret_cast<HBITMAP>(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown))));
    // Shown again, the same bitmap stays the button's.
    if (replaced.get() == shown) (void)replaced.release();
}

}  // namespace

void FillSlot(HWND button, const std::wstring& path) {
    if (plinth::UniqueBitmap preview = MakeThumbnail(path, WidthOf(button))) SetPreview(button, std::move(preview));
    SetWindowTextW(button, path.c_str());
}

std::wstring SlotPath(HWND button) {
    // A slot path may be longer than MAX_PATH, and a cut one would name a
    // different file.
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(button)) + 1, L'\0');
    GetWindowTextW(button, text.data(), static_cast<int>(text.size()));
    return text.data();
}

LRESULT DropButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DROPFILES) return OnDropFiles(reinterpret_cast<HDROP>(wParam));
    // The button does not delete its image; the last preview goes with it.
    if (message == WM_DESTROY) SetPreview(window_, plinth::UniqueBitmap());
    return CallPrevious(message, wParam, lParam);
}

LRESULT DropButton::OnDropFiles(HDROP drop) {
    plinth::DropFiles files(drop);
    // Only the first of several dropped files counts.
    FillSlot(window_, files.GetFile(0));
    return 1;
}

}  // namespace duoglint
