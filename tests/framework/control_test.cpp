// plinth::Control: subclassing a dialog's child control and putting its own
// window procedure back.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/control.h"
#include "tests/support/framework_test_dialog.h"

namespace {

using frameworktest::ModelessDialog;
using frameworktest::TestDialog;

// Stands for the control's own procedure, so tests can see what reaches it.
std::vector<UINT> gOwnProcedureMessages;
// The edit's original procedure, saved when OwnProcedure is installed, so OwnProcedure can pass
// every message on.
WNDPROC gEditProcedure = nullptr;
// Records and forwards each message, so a test can tell whether plinth::Control called through to
// the procedure it replaced.
LRESULT CALLBACK OwnProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    gOwnProcedureMessages.push_back(message);
    return CallWindowProcW(gEditProcedure, window, message, wParam, lParam);
}

class ControlTest : public testing::Test {
protected:
    // OwnProcedure is installed before any Control is built, so it becomes the Control's previous
    // procedure. The text is set first, so the real edit answers 3 to WM_GETTEXTLENGTH.
    void SetUp() override {
        shown_ = std::make_unique<ModelessDialog>(dialog_);
        edit_ = GetDlgItem(shown_->window(), IDC_TEST_EDIT);
        SetWindowTextW(edit_, L"abc");
        gEditProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnProcedure)));
        // Cleared after installing, so only messages sent during the test body count.
        gOwnProcedureMessages.clear();
    }
    // Destroys the dialog and its edit; each test's Control has already left scope by then.
    void TearDown() override { shown_.reset(); }
    bool OwnProcedureSaw(UINT message) const {
        for (UINT seen : gOwnProcedureMessages) {
            if (seen == message) return true;
        }
        return false;
    }

    TestDialog dialog_;
    std::unique_ptr<ModelessDialog> shown_;
    HWND edit_ = nullptr;
};

class NotifiedControl : public plinth::Control {
public:
    using Control::Control;
    std::vector<std::pair<WPARAM, LPARAM>> notes;
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam) override {
        notes.push_back({wParam, lParam});
        // A distinctive return value, showing that the handler's answer comes back through
        // SendMessageW.
        return 9;
    }
};

class ForwardingControl : public plinth::Control {
public:
    using Control::Control;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Hands the message to OwnProcedure and through it to the real edit.
        return CallPrevious(message, wParam, lParam);
    }
};

TEST_F(ControlTest, ConstructionHooksTheChildControl) {
    plinth::Control control(shown_->window(), IDC_TEST_EDIT);
    EXPECT_EQ(control.Window(), edit_);
    EXPECT_EQ(control.Parent(), shown_->window());
    EXPECT_EQ(control.Id(), IDC_TEST_EDIT);
    EXPECT_EQ(control.PreviousProc(), &OwnProcedure);
    // USERDATA holds the object's address, which is how SubclassProc finds it.
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&control));
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&plinth::Control::SubclassProc));
}

TEST_F(ControlTest, NotifyGoesToOnNotifyOnly) {
    NotifiedControl control(shown_->window(), IDC_TEST_EDIT);
    NMHDR header{edit_, IDC_TEST_EDIT, NM_CLICK};
    EXPECT_EQ(SendMessageW(edit_, WM_NOTIFY, IDC_TEST_EDIT, reinterpret_cast<LPARAM>(&header)), 9);
    ASSERT_EQ(control.notes.size(), 1u);
    EXPECT_EQ(control.notes[0].first, WPARAM(IDC_TEST_EDIT));
    EXPECT_EQ(control.notes[0].second, reinterpret_cast<LPARAM>(&header));
    // WM_NOTIFY is answered by OnNotify and is not also forwarded.
    EXPECT_FALSE(OwnProcedureSaw(WM_NOTIFY));
}

TEST_F(ControlTest, BaseWindowProcAnswersZeroWithoutTheOwnProcedure) {
    plinth::Control control(shown_->window(), IDC_TEST_EDIT);
    // The base WindowProc does not forward, so the edit holding abc reports length 0.
    EXPECT_EQ(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(SendMessageW(edit_, WM_NOTIFY, 0, 0), 0);
    EXPECT_TRUE(gOwnProcedureMessages.empty());
}

TEST_F(ControlTest, ForwardingReachesThePreviousProcedure) {
    ForwardingControl control(shown_->window(), IDC_TEST_EDIT);
    EXPECT_EQ(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0), 3);
    EXPECT_TRUE(OwnProcedureSaw(WM_GETTEXTLENGTH));
}

TEST_F(ControlTest, DestructionPutsThePreviousProcedureBack) {
    { plinth::Control control(shown_->window(), IDC_TEST_EDIT); }
    // Once the Control has left scope, OwnProcedure is back in place, USERDATA is cleared and the
    // edit answers normally again.
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OwnProcedure));
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), 0);
    EXPECT_EQ(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0), 3);
}

TEST_F(ControlTest, MissingChildGivesAnEmptyObject) {
    // With no child matching the id, Window is null but the id is still kept.
    plinth::Control control(shown_->window(), 4242);
    EXPECT_EQ(control.Window(), nullptr);
    EXPECT_EQ(control.Id(), 4242);
}

TEST_F(ControlTest, SubclassProcWithoutObjectAnswersZero) {
    // No Control is attached here, so USERDATA is 0 and SubclassProc has no object to dispatch to.
    // It answers 0 and does not reach OwnProcedure.
    ASSERT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), 0);
    EXPECT_EQ(plinth::Control::SubclassProc(edit_, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_TRUE(gOwnProcedureMessages.empty());
}

}  // namespace
