#pragma once
// Windows only: finding, reading and working the dialogs a program under
// test shows (message boxes, file dialogs, its own windows), from a helper
// thread or from another process, and dropping files on a window.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>  // DROPFILES

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// How long a test waits for a sign that a program is ready (a window, a
// dialog, an answer, its end) before it calls that a failure. Waits end at
// the sign, so the limit costs nothing when all is well; it is this long
// for a machine loaded by other work, where a dialog can take many seconds
// to come.
constexpr std::chrono::seconds kPatience{120};

// Messages with a time limit rather than GetWindowTextW and friends, so
// that they also reach windows of another process, and a hung window
// cannot hang the test. A program busy for a while (composing a large
// picture) is not hung: it is waited for.
inline LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                        static_cast<UINT>(std::chrono::milliseconds(kPatience).count()), &result);
    return static_cast<LRESULT>(result);
}

// Returns once `window`'s thread has dealt with every message sent to it
// before: the sign that a command it was running has ended or is showing a
// dialog (whose loop answers too). False when it did not answer in time.
inline bool WaitUntilAnswering(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL,
                               static_cast<UINT>(std::chrono::milliseconds(kPatience).count()), &result) != 0;
}

inline std::wstring TextOf(HWND window) {
    const auto length = static_cast<size_t>(Send(window, WM_GETTEXTLENGTH, 0, 0));
    std::vector<wchar_t> text(length + 1, L'\0');
    Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

inline std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Message boxes, file dialogs and dialog-template windows share this class.
inline bool IsVisibleDialog(HWND window) { return IsWindowVisible(window) && ClassName(window) == L"#32770"; }

namespace detail {
struct DialogSearch {
    const std::function<bool(HWND)>* accept;
    DWORD processId;  // 0: any
    HWND found;
};
// A named CALLBACK, not a lambda: 32-bit enumeration procedures are stdcall.
inline BOOL CALLBACK ConsiderDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    if (search->processId != 0) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->processId) return TRUE;
    }
    if (!IsVisibleDialog(window) || !(*search->accept)(window)) return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace detail

// The first visible dialog window of `thread` that `accept` takes, or null.
inline HWND FindThreadDialog(DWORD thread, const std::function<bool(HWND)>& accept) {
    detail::DialogSearch search{&accept, 0, nullptr};
    EnumThreadWindows(thread, &detail::ConsiderDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The same among the top-level windows of process `processId`.
inline HWND FindProcessDialog(DWORD processId, const std::function<bool(HWND)>& accept) {
    detail::DialogSearch search{&accept, processId, nullptr};
    EnumWindows(&detail::ConsiderDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The dialogs one thread opens, each handed out once, from a thread that
// waits for them.
class ThreadDialogs {
public:
    // `ignored` (a program's own main window, say) is never handed out.
    explicit ThreadDialogs(DWORD thread, HWND ignored = nullptr) : thread_(thread), ignored_(ignored) {}

    DWORD Thread() const { return thread_; }
    // A dialog not handed out before, or null.
    HWND FindNew() const {
        return FindThreadDialog(thread_,
                                [this](HWND window) { return window != ignored_ && handled_.count(window) == 0; });
    }
    // The next new dialog, or null after `limit` (which it then says on
    // standard error). `watch`, when given, is called again and again
    // meanwhile with the number of dialogs handed out so far.
    HWND WaitForNew(std::chrono::milliseconds limit = kPatience, const std::function<void(size_t)>& watch = {}) {
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (HWND found = FindNew()) {
                handled_.insert(found);
                return found;
            }
            if (watch) {
                watch(handled_.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        std::fprintf(stderr, "no new dialog after waiting %lld s\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
                             .count()));
        return nullptr;
    }
    const std::set<HWND>& Handled() const { return handled_; }
    void MarkHandled(HWND window) { handled_.insert(window); }

private:
    DWORD thread_;
    HWND ignored_;
    std::set<HWND> handled_;
};

// Asks a dialog to close as Escape and the close box would; a message box
// or file dialog ends with "cancel".
inline void CloseDialog(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

// Presses a dialog's button as a click reports it. Posted: the caller does
// not wait for whatever the press opens.
inline void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// What a message box showed.
struct SeenBox {
    bool found = false;
    std::wstring caption, text;
    HWND owner = nullptr;
    bool hasCancel = false;
    // Icon handles are the showing process's own: these two are only
    // meaningful for a box of this process.
    bool warningIcon = false, informationIcon = false;
};

inline SeenBox ReadMessageBox(HWND box) {
    SeenBox seen;
    if (box == nullptr) return seen;
    seen.found = true;
    seen.caption = TextOf(box);
    seen.text = TextOf(GetDlgItem(box, 0xFFFF));
    seen.owner = GetWindow(box, GW_OWNER);
    const HWND cancel = GetDlgItem(box, IDCANCEL);
    seen.hasCancel = cancel != nullptr && IsWindowVisible(cancel);
    const auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(box, 0x0440, STM_GETICON, 0, 0));
    seen.warningIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_WARNING);
    seen.informationIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_INFORMATION);
    return seen;
}

// The file name box of a common file dialog: the Explorer style's combo box
// (cmb13), or the old style's edit box (edt1); null in any other dialog.
inline HWND FileNameBox(HWND dialog) {
    HWND box = GetDlgItem(dialog, 0x47C);
    return box != nullptr ? box : GetDlgItem(dialog, 0x480);
}

inline bool IsFileDialog(HWND dialog) { return FileNameBox(dialog) != nullptr; }

inline void TypeFileName(HWND dialog, const std::wstring& name) {
    Send(FileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

// An HDROP as the shell makes one: DROPFILES, then NUL-terminated names
// (wide or ANSI) and an empty one. Whoever receives it frees it.
inline HDROP MakeDrop(const std::vector<std::wstring>& files, bool wide = true) {
    std::string names;
    for (const std::wstring& file : files) {
        if (wide) {
            names.append(reinterpret_cast<const char*>(file.c_str()), (file.size() + 1) * sizeof(wchar_t));
        } else {
            for (wchar_t c : file) names.push_back(static_cast<char>(c));
            names.push_back('\0');
        }
    }
    names.append(wide ? sizeof(wchar_t) : 1, '\0');
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = wide;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size());
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

}  // namespace testsupport
