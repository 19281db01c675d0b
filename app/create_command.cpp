// The Create button's work, from the slots' paths to the message that the
// PNG was written.
#include "app/create_command.h"

#include <string>

#include "app/app_title.h"
#include "app/source_slot.h"
#include "framework/file_dialog.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "framework/wait_cursor.h"
#include "resources/resource.h"
#include "synthesis/gamma_png.h"
#include "synthesis/source_check.h"

namespace duoglint {
namespace {

void Warn(HWND dialog, const wchar_t* text) { MessageBoxW(dialog, text, kAppTitle, MB_ICONWARNING | MB_OK); }

// Decoding two photos takes a noticeable time; the result (a warning or the
// save dialog) comes with the normal cursor again.
bool SourcesAreUsable(HWND dialog, const std::wstring& source1, const std::wstring& source2) {
    synthesis::SourceCheck check = synthesis::SourceCheck::Ok;
    {
        const plinth::WaitCursor busy;
        check = synthesis::CheckSources(source1, source2).check;
    }
    switch (check) {
    case synthesis::SourceCheck::Missing: Warn(dialog, L"元画像を選択してください。"); return false;
    case synthesis::SourceCheck::CannotOpen: Warn(dialog, L"画像を開くことができません。"); return false;
    case synthesis::SourceCheck::SizeMismatch: Warn(dialog, L"同じサイズの画像を選択してください。"); return false;
    case synthesis::SourceCheck::Ok: break;
    }
    return true;
}

bool SameFile(const std::wstring& a, const std::wstring& b) { return a == b || plinth::misc::IsSameFile(a, b); }

// The path the person saves to; empty when they cancel, or when it is one of
// the sources or both slots hold one file. Judged by file identity, not
// spelling: another letter case or a short form of a source must not let the
// writer replace that source.
std::wstring ChooseOutput(HWND dialog, const std::wstring& source1, const std::wstring& source2) {
    std::wstring output;
    plinth::FileDialog saveDialog;
    if (!saveDialog.Save(&output, dialog) || output.empty()) return {};
    if (SameFile(output, source1) || SameFile(output, source2) || SameFile(source1, source2)) return {};
    return output;
}

}  // namespace

void RunCreateCommand(HWND dialog, const synthesis::SynthesisParams& params) {
    const std::wstring source1 = SlotPath(GetDlgItem(dialog, IDC_SOURCE1));
    const std::wstring source2 = SlotPath(GetDlgItem(dialog, IDC_SOURCE2));
    if (!SourcesAreUsable(dialog, source1, source2)) return;
    const std::wstring output = ChooseOutput(dialog, source1, source2);
    if (output.empty()) return;

    synthesis::GammaPngResult result;
    {
        const plinth::WaitCursor busy;
        result = synthesis::CreateGammaPng(output, source1, source2, params);
    }
    // Failures are silent: only the success message is missing.
    if (result.outcome != synthesis::GammaPngOutcome::Created) return;
    const std::wstring message = plinth::misc::FormatString(L"'%s' を作成しました。", output.c_str());
    MessageBoxW(dialog, message.c_str(), kAppTitle, MB_ICONINFORMATION | MB_OK);
}

}  // namespace duoglint
