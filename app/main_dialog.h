#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "framework/command_line.h"
#include "framework/control.h"
#include "framework/dialog.h"

namespace duoglint {

// The program's one window: two source slots, the four parameter fields and
// the Restore defaults, Create and Quit buttons.
class MainDialog : public plinth::Dialog {
public:
    // A source slot: the button shows the preview, and its window text is the
    // slot's path, the only state a slot has.
    class DropButton : public plinth::Control {
    public:
        DropButton(HWND dialog, int id) : Control(dialog, id) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    private:
        LRESULT OnDropFiles(HDROP drop);
    };

    // `commandLine` is not owned and must outlive the dialog.
    MainDialog(UINT templateId, HINSTANCE instance, const plinth::CommandLine* commandLine)
        : Dialog(templateId, instance), commandLine_(commandLine) {}

    INT_PTR OnInitDialog(WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Browse(int id);
    void RestoreFields();
    void ReadField(int id);
    void Create();
    void Warn(const wchar_t* text);

    const plinth::CommandLine* commandLine_;
    std::unique_ptr<DropButton> source1_;
    std::unique_ptr<DropButton> source2_;
};

// Fills a slot as a drop does: the preview, if the file decodes, then the
// path as the button's text. The preview it replaces is deleted.
void FillSlot(HWND button, const std::wstring& path);

}  // namespace duoglint
