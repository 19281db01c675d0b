#pragma once
// FileDialog: the common open and save dialogs with this program's texts,
// and the warning when one fails.
#include <windows.h>
#include <commdlg.h>
#include <cderr.h>

#include <string>
#include <vector>

namespace plinth {

// The common open and save dialogs with this program's texts. Made on the
// stack for one use; a derived class may preset request fields, which the
// calls leave alone except for those they fill themselves.
class FileDialog {
public:
    enum class Kind { Open, Save };

    FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;
    virtual ~FileDialog() = default;

    // GetOpenFileNameW. Chosen paths are appended to `fileList` when given.
    // False when cancelled (silently) or failed (after a message box).
    bool Open(std::vector<std::wstring>* fileList, HWND owner);
    // Open for a single file. True with `path` emptied when the dialog
    // answered success without naming a file.
    bool OpenOne(std::wstring* path, HWND owner);
    // GetSaveFileNameW, adding ".png" to a name typed without extension.
    bool Save(std::wstring* path, HWND owner);

    // The warning shown for CommDlgExtendedError `errorCode` (never 0).
    static std::wstring FailureText(DWORD errorCode, Kind kind);
    // MessageBoxW owned by `owner` with FailureText, the default caption,
    // a warning icon and one OK button.
    static void ShowFailure(HWND owner, DWORD errorCode, Kind kind);

protected:
    OPENFILENAMEW openRequest_;
    OPENFILENAMEW saveRequest_;
};

}  // namespace plinth
