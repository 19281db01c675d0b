#pragma once
// A source slot of the main dialog: the DropButton that takes dropped
// pictures, and filling a slot with a path and its preview.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "framework/control.h"

namespace duoglint {

// A source slot: the button shows the preview, and its window text is the
// slot's path, the only state a slot has.
class DropButton : public plinth::Control {
public:
    DropButton(HWND dialog, int id) : Control(dialog, id) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT OnDropFiles(HDROP drop);
};

// Fills a slot as a drop does: the preview, if the file decodes, then the
// path as the button's text. The preview it replaces is deleted.
void FillSlot(HWND button, const std::wstring& path);

// The slot's path: the button's whole text, however long.
std::wstring SlotPath(HWND button);

}  // namespace duoglint
