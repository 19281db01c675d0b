#pragma once
// MainDialog: the program's one window, its parameter fields and the
// commands behind its buttons.
#include <windows.h>

#include <memory>

#include "app/source_slot.h"
#include "framework/command_line.h"
#include "framework/dialog.h"

namespace duoglint {

// The program's one window: two source slots, the four parameter fields and
// the Restore defaults, Create and Quit buttons.
class MainDialog : public plinth::Dialog {
public:
    // `commandLine` is not owned and must outlive the dialog.
    MainDialog(UINT templateId, HINSTANCE instance, const plinth::CommandLine* commandLine)
        : Dialog(templateId, instance), commandLine_(commandLine) {}

    INT_PTR OnInitDialog(WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Browse(int id);
    void RestoreFields();
    void ReadField(int id);

    const plinth::CommandLine* commandLine_;
    std::unique_ptr<DropButton> source1_;
    std::unique_ptr<DropButton> source2_;
};

}  // namespace duoglint
