// Asking for files to open and a name to save to, and reading the answer.
#include "framework/file_dialog.h"

#include <cwchar>

#include "framework/paths.h"
#include "framework/strings.h"

namespace plinth {
namespace {

constexpr DWORD kOpenFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST | OFN_EXPLORER;
constexpr DWORD kSaveFlags = kOpenFlags | OFN_OVERWRITEPROMPT;
static_assert(kOpenFlags == 0x0008100C && kSaveFlags == 0x0008100E);
// The shipped 32-bit build hands the platform the full 88-byte record.
static_assert(sizeof(void*) != 4 || sizeof(OPENFILENAMEW) == 88);

constexpr DWORD kOpenBufferChars = 50000;
constexpr DWORD kSaveBufferChars = 32768;

// Filters are pairs of NUL-terminated strings ending with an empty one; the
// literal's own terminator supplies the last NUL.
constexpr wchar_t kOpenFilter[] = L"全てのファイル (*.*)\0*.*\0";
constexpr wchar_t kSaveFilter[] = L"PNGファイル (*.png)\0*.png\0";

// The text at `position`, never reading past the end of the buffer even when
// the dialog filled it without a terminator.
std::wstring StringAt(const std::vector<wchar_t>& buffer, size_t position) {
    if (position >= buffer.size()) return {};
    return std::wstring(buffer.data() + position, wcsnlen(buffer.data() + position, buffer.size() - position));
}

}  // namespace

FileDialog::FileDialog() {
    ZeroMemory(&openRequest_, sizeof(openRequest_));
    ZeroMemory(&saveRequest_, sizeof(saveRequest_));
}

bool FileDialog::Open(std::vector<std::wstring>* fileList, HWND owner) {
    std::vector<wchar_t> buffer(kOpenBufferChars, L'\0');
    openRequest_.lStructSize = sizeof(OPENFILENAMEW);
    openRequest_.hwndOwner = owner;
    openRequest_.hInstance = GetModuleHandleW(nullptr);
    openRequest_.Flags |= kOpenFlags;
    openRequest_.lpstrFilter = kOpenFilter;
    openRequest_.lpstrInitialDir = nullptr;
    openRequest_.lpstrTitle = L"処理したいファイルを選択してください";
    openRequest_.lpstrFile = buffer.data();
    openRequest_.nMaxFile = kOpenBufferChars;
    const BOOL chosen = GetOpenFileNameW(&openRequest_);
    // The record must not keep pointing at this call's buffer.
    openRequest_.lpstrFile = nullptr;
    if (!chosen) {
        const DWORD error = CommDlgExtendedError();
        if (error != 0) ShowFailure(owner, error, Kind::Open);
        return false;
    }

    std::vector<std::wstring> paths;
    const std::wstring first = StringAt(buffer, 0);
    if (misc::IsDirectory(first)) {
        // A multiple selection: the folder, then one name per string up to
        // an empty one.
        const std::wstring folder = misc::AddTrailingSeparator(first).wstring();
        for (size_t position = first.size() + 1;;) {
            const std::wstring name = StringAt(buffer, position);
            if (name.empty()) break;
            paths.push_back(folder + name);
            position += name.size() + 1;
        }
    } else {
        paths.push_back(first);
    }
    if (fileList != nullptr) fileList->insert(fileList->end(), paths.begin(), paths.end());
    return true;
}

bool FileDialog::OpenOne(std::wstring* path, HWND owner) {
    std::vector<std::wstring> files;
    if (!Open(&files, owner)) return false;
    if (path != nullptr) *path = files.empty() ? std::wstring() : files.front();
    return true;
}

bool FileDialog::Save(std::wstring* path, HWND owner) {
    std::vector<wchar_t> buffer(kSaveBufferChars, L'\0');
    saveRequest_.Flags |= kSaveFlags;
    saveRequest_.lpstrInitialDir = nullptr;
    saveRequest_.lStructSize = sizeof(OPENFILENAMEW);
    saveRequest_.hwndOwner = owner;
    saveRequest_.lpstrFilter = kSaveFilter;
    saveRequest_.lpstrTitle = L"保存ファイル名を入力してください";
    saveRequest_.lpstrFile = buffer.data();
    saveRequest_.nMaxFile = kSaveBufferChars;
    saveRequest_.lpstrDefExt = L"png";
    const BOOL chosen = GetSaveFileNameW(&saveRequest_);
    saveRequest_.lpstrFile = nullptr;
    if (!chosen) {
        const DWORD error = CommDlgExtendedError();
        if (error != 0) ShowFailure(owner, error, Kind::Save);
        return false;
    }
    if (path != nullptr) *path = StringAt(buffer, 0);
    return true;
}

std::wstring FileDialog::FailureText(DWORD errorCode, Kind kind) {
    // Only the open dialog can overflow through a large multiple selection.
    if (kind == Kind::Open && errorCode == FNERR_BUFFERTOOSMALL) {
        return L"選択したファイルの数が多過ぎます。";
    }
    return misc::FormatString(L"ファイルの選択に失敗しました。\nErrCode:0x%08X", errorCode);
}

void FileDialog::ShowFailure(HWND owner, DWORD errorCode, Kind kind) {
    MessageBoxW(owner, FailureText(errorCode, kind).c_str(), nullptr, MB_ICONWARNING | MB_OK);
}

}  // namespace plinth
