// The main dialog: setting it up, and what its buttons and fields do.
#include "app/main_dialog.h"

#include <new>
#include <string>

#include "app/app_title.h"
#include "app/create_command.h"
#include "framework/file_dialog.h"
#include "resources/resource.h"
#include "synthesis/params.h"

namespace duoglint {

// Sets up the window's icon and title, makes both slots DropButtons, fills the slots from the
// command line, then loads the default parameters.
INT_PTR MainDialog::OnInitDialog(WPARAM, LPARAM) {
    HICON icon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_MAIN));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SetWindowTextW(window_, kAppTitle);

    // The nothrow form gives a null pointer on allocation failure instead of throwing out of
    // dialog setup.
    source1_.reset(new (std::nothrow) DropButton(window_, IDC_SOURCE1));
    source2_.reset(new (std::nothrow) DropButton(window_, IDC_SOURCE2));
    // If either slot could not be made, both are dropped and setup ends here, before any
    // command-line file or default value is applied.
    if (!source1_ || !source2_) {
        source1_.reset();
        source2_.reset();
        return 0;
    }

    // Command-line paths are taken as typed, even relative ones; Create
    // checks them when it runs.
    if (commandLine_ != nullptr) {
        const int slots[] = {IDC_SOURCE1, IDC_SOURCE2};
        // At most two command-line files are used: the first goes to slot 1 and the second to slot
        // 2. A lone file fills only slot 1, and any extras are ignored.
        for (size_t i = 0; i < 2 && i < commandLine_->files.size(); ++i) {
            FillSlot(GetDlgItem(window_, slots[i]), commandLine_->files[i]);
        }
    }

    // Sent as a command rather than called, so the defaults go through the same OnCommand path as
    // the Restore defaults button.
    SendMessageW(window_, WM_COMMAND, IDC_DEFAULTS, 0);
    return 1;
}

// Buttons are dispatched by control ID. Edit-field changes are handled after the switch, because
// the field IDs reach OnCommand with the EN_CHANGE code in the high word.
INT_PTR MainDialog::OnCommand(WPARAM wParam, LPARAM) {
    const int id = LOWORD(wParam);
    switch (id) {
    case IDC_SOURCE1:
    case IDC_SOURCE2: Browse(id); break;
    case IDC_DEFAULTS: RestoreFields(); break;
    case IDC_CREATE: RunCreateCommand(window_, synthesis::currentParams); break;
    default: break;
    }
    // The four fields are treated as the ID range IDC_GAMMA to IDC_SHIFT; ReadField's own switch
    // ignores any other ID in that range.
    if (HIWORD(wParam) == EN_CHANGE && id >= IDC_GAMMA && id <= IDC_SHIFT) ReadField(id);
    return 0;
}

// A cancelled open dialog returns early and leaves the slot's path and preview unchanged.
void MainDialog::Browse(int id) {
    std::wstring path;
    plinth::FileDialog dialog;
    if (!dialog.OpenOne(&path, window_)) return;
    FillSlot(GetDlgItem(window_, id), path);
}

// Resets the shared parameters, then writes each value into its field in the form the matching
// Parse function reads back.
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

// Text beyond 259 characters is cut off. Each parsed value goes straight into the shared
// currentParams, which Create passes on unchanged.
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

}  // namespace duoglint
