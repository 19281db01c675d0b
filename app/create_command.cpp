// The Create button's work, from the slots' paths to the message saying
// whether the PNG was written.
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

std::wstring CreateFailureText(const synthesis::GammaPngResult& result, const std::wstring& output) {
    using imaging::PngWriteResult;
    using synthesis::GammaPngOutcome;
    constexpr const wchar_t* kSources =
        L"'%s' を作成できませんでした。\n元画像を読み込めません（作成中に変更されましたか？）。";
    constexpr const wchar_t* kTooLarge = L"'%s' を作成できませんでした。\n画像が大きすぎて、メモリが足りません。";
    constexpr const wchar_t* kWriteFailed =
        L"'%s' を作成できませんでした。\nディスクの空き容量が足りないか、保存先が取り外されました。";
    const wchar_t* format = kWriteFailed;
    switch (result.outcome) {
    case GammaPngOutcome::Created: return {};
    case GammaPngOutcome::CannotOpen:
    case GammaPngOutcome::SizeMismatch:
    case GammaPngOutcome::LockFailed: format = kSources; break;
    case GammaPngOutcome::TooLarge: format = kTooLarge; break;
    case GammaPngOutcome::WriteFailed:
        switch (result.write) {
        case PngWriteResult::TargetReadOnly: format = L"'%s' は読み取り専用のため、作成できませんでした。"; break;
        case PngWriteResult::CannotCreate:
            format = L"'%s' を作成できませんでした。\n保存先のフォルダーに書き込めません。";
            break;
        case PngWriteResult::InvalidSize:
        case PngWriteResult::OutOfMemory: format = kTooLarge; break;
        case PngWriteResult::DeflateFailed:
            format = L"'%s' を作成できませんでした。\nPNG の圧縮に失敗しました。";
            break;
        // The rows are composed from the sources as they are written.
        case PngWriteResult::ProducerFailed: format = kSources; break;
        case PngWriteResult::Ok:
        case PngWriteResult::WriteFailed: format = kWriteFailed; break;
        }
        break;
    }
    return plinth::misc::FormatString(format, output.c_str());
}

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
    if (result.outcome != synthesis::GammaPngOutcome::Created) {
        Warn(dialog, CreateFailureText(result, output).c_str());
        return;
    }
    const std::wstring message = plinth::misc::FormatString(L"'%s' を作成しました。", output.c_str());
    MessageBoxW(dialog, message.c_str(), kAppTitle, MB_ICONINFORMATION | MB_OK);
}

}  // namespace duoglint
