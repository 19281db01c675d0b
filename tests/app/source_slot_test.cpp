// The source slots (app/source_slot.cpp): a drop fills the slot it lands
// on, a file that is no picture leaves the dialog usable, and a path of any
// length is kept whole.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "resources/resource.h"
#include "tests/support/app_test_support.h"

namespace {

using namespace apptest;
using namespace testsupport;
using SourceSlotTest = WithSources;

// Each step drops files on one slot and then checks both slots' texts, whether each button holds a
// bitmap, and whether the target's bitmap handle changed. Failures are collected by step name
// rather than asserted, so one bad step does not hide the steps after it.
TEST_F(SourceSlotTest, DropsFillTheSlotTheyLandOn) {
    struct Step {
        const char* name;
        int id;
        std::vector<std::wstring> files;
        std::wstring slot1, slot2;
        bool preview1, preview2;
        bool previewReplaced;  // the button shows a different bitmap than before
    };
    const std::wstring& dark = sources.dark;
    const std::wstring& bright = sources.bright;
    // The steps run in order and build on each other. For example, the third step expects slot 2
    // still to name bright from the second step, and the last step expects slot 2 to keep the
    // folder from the fourth.
    const Step kSteps[] = {
        {"image on slot 1", IDC_SOURCE1, {dark}, dark, kTemplateText, true, false, true},
        {"first of three on slot 2", IDC_SOURCE2, {bright, dark, sources.text}, dark, bright, true, true, true},
        {"text file keeps the preview", IDC_SOURCE1, {sources.text}, sources.text, bright, true, true, false},
        {"folder keeps the preview",
         IDC_SOURCE2,
         {sources.subfolder},
         sources.text,
         sources.subfolder,
         true,
         true,
         false},
        {"image again", IDC_SOURCE1, {bright}, bright, sources.subfolder, true, true, true},
    };
    std::vector<std::string> failures;
    std::vector<LRESULT> lastPreviews;
    // With no files given, both slots start with the template text and no bitmap, so the first
    // `before` is 0.
    RunWithPerson({}, [&](Person& p) {
        for (const Step& s : kSteps) {
            HWND slot = p.Item(s.id);
            // The handle value alone tells whether the button got a new bitmap; no pixels are
            // compared.
            const LRESULT before = Send(slot, BM_GETIMAGE, IMAGE_BITMAP, 0);
            p.Drop(s.id, s.files);
            const LRESULT after = Send(slot, BM_GETIMAGE, IMAGE_BITMAP, 0);
            const bool ok = TextOf(p.Item(IDC_SOURCE1)) == s.slot1 && TextOf(p.Item(IDC_SOURCE2)) == s.slot2 &&
                            HasPreview(p.Item(IDC_SOURCE1)) == s.preview1 &&
                            HasPreview(p.Item(IDC_SOURCE2)) == s.preview2 && (before != after) == s.previewReplaced;
            if (!ok) failures.push_back(s.name);
            // The replaced preview is gone, not leaked.
            if (s.previewReplaced && before != 0 && GetObjectType(reinterpret_cast<HGDIOBJ>(before)) != 0) {
                failures.push_back(std::string(s.name) + ": replaced preview still exists");
            }
        }
        // The handles are read inside the script because the buttons are gone once RunWithPerson
        // returns.
        lastPreviews = {Send(p.Item(IDC_SOURCE1), BM_GETIMAGE, IMAGE_BITMAP, 0),
                        Send(p.Item(IDC_SOURCE2), BM_GETIMAGE, IMAGE_BITMAP, 0)};
    });
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    // The previews shown when the dialog closed went with it.
    for (const LRESULT preview : lastPreviews) {
        // Both slots show an image after the last step, so a zero here means there was nothing to
        // check.
        ASSERT_NE(preview, 0);
        // The dialog has closed by now; type 0 means each bitmap was destroyed with it.
        EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(preview)), 0u);
    }
}

// Every hostile file is dropped on both slots and then Create is pressed. Afterwards the same
// dialog must still edit, restore its fields and compose a real pair.
TEST_F(SourceSlotTest, HostileFilesDroppedLeaveTheDialogUsable) {
    const std::vector<apptest::HostileFile> hostileFiles = apptest::MakeHostileFiles(sources);
    std::vector<std::string> failures;
    Fields edited, restored;
    bool preview1 = false, preview2 = false;
    SeenBox created;
    const std::wstring output = sources / L"after.png";
    RunWithPerson({}, [&](Person& p) {
        const auto fail = [&](const apptest::HostileFile& hostile, const std::string& what) {
            failures.push_back(std::string(hostile.name) + ": " + what);
        };
        for (const apptest::HostileFile& hostile : hostileFiles) {
            // Dropped on either slot: the slot names the file and keeps the
            // preview it had (none on slot 1, the last image on slot 2).
            for (const int id : {IDC_SOURCE2, IDC_SOURCE1}) {
                const LRESULT before = Send(p.Item(id), BM_GETIMAGE, IMAGE_BITMAP, 0);
                p.Drop(id, {hostile.path});
                if (TextOf(p.Item(id)) != hostile.path) fail(hostile, "slot does not name it");
                if (Send(p.Item(id), BM_GETIMAGE, IMAGE_BITMAP, 0) != before) fail(hostile, "preview changed");
            }
            if (HasPreview(p.Item(IDC_SOURCE1))) fail(hostile, "slot 1 shows a preview");
            // Slot 2 gets a real image again, so Create's warning concerns slot 1's file alone. In
            // the next round this bright bitmap is the `before` that slot 2 must keep.
            p.Drop(IDC_SOURCE2, {sources.bright});
            // If a save dialog came instead of a warning, CreateExpectingWarning cancels it, and
            // the text check below records the failure.
            const SeenBox seen = p.CreateExpectingWarning();
            if (seen.text != hostile.warning) fail(hostile, "warning " + testing::PrintToString(seen.text));
            if (seen.caption != duoglint::kAppTitle) fail(hostile, "caption " + testing::PrintToString(seen.caption));
        }
        p.Type(IDC_GAMMA, L"0.5");
        edited = ReadFields(p.main());
        Send(p.Item(IDC_DEFAULTS), BM_CLICK, 0, 0);
        restored = ReadFields(p.main());
        p.Drop(IDC_SOURCE1, {sources.dark});
        p.Drop(IDC_SOURCE2, {sources.bright});
        preview1 = HasPreview(p.Item(IDC_SOURCE1));
        preview2 = HasPreview(p.Item(IDC_SOURCE2));
        // The fields were just restored, so the output must follow the defaults 0.023, 220, 210
        // and 10 checked at the end.
        created = p.CreateAs(output);
    });
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    EXPECT_EQ(edited.gamma, L"0.5");
    EXPECT_EQ(restored, kDefaultFields);
    EXPECT_TRUE(preview1);
    EXPECT_TRUE(preview2);
    EXPECT_EQ(created.text, L"'" + output + L"' を作成しました。");
    // The two 3 x 2 fixtures compose into the 6 x 4 picture that ExpectComposed requires.
    ExpectComposed(output, {0.023, 220, 210, 10});
}

// A chain of folders in the Sources folder whose full path is past 259
// characters, with copies of the pair at its end. The C runtime's remove_all
// cannot reach that deep, so the chain removes itself, by its \\?\ names.
class DeepFolders {
public:
    explicit DeepFolders(const Sources& sources) {
        std::wstring deep = L"\\\\?\\" + sources.folder.path().wstring();
        plain_ = sources.folder.path().wstring();
        while (plain_.size() < 300) {
            deep += L"\\" + std::wstring(60, L'd');
            plain_ += L"\\" + std::wstring(60, L'd');
            // The result is not checked. A folder that could not be made shows up as a failed
            // copy, which clears `copied_`.
            CreateDirectoryW(deep.c_str(), nullptr);
            folders_.push_back(deep);
        }
        // Both copies land only in the innermost folder.
        for (const auto& [from, name] :
             {std::pair{sources.dark, L"night.png"}, std::pair{sources.bright, L"day.png"}}) {
            files_.push_back(deep + L"\\" + name);
            if (!CopyFileW(from.c_str(), files_.back().c_str(), FALSE)) copied_ = false;
        }
    }
    ~DeepFolders() {
        // Files go first and folders innermost first, because RemoveDirectoryW removes only empty
        // folders.
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) RemoveDirectoryW(folder->c_str());
    }
    // Copying is deleted so that two objects never remove the same chain.
    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    bool Copied() const { return copied_; }
    // A file at the end of the chain, as a person's drop names it.
    std::wstring operator/(const std::wstring& name) const { return plain_ + L"\\" + name; }

private:
    std::wstring plain_;
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> files_;
    // Starts true; any failed copy clears it.
    bool copied_ = true;
};

TEST_F(SourceSlotTest, SlotPathsLongerThanMaxPathAreReadWhole) {
    const DeepFolders chain(sources);
    // Without the copies the drops would name absent files, and the test would fail for another
    // reason.
    ASSERT_TRUE(chain.Copied());
    const std::wstring dark = chain / L"night.png";
    const std::wstring bright = chain / L"day.png";
    // The output path is short, so only the reading of the sources goes past MAX_PATH.
    const std::wstring output = sources / L"long.png";
    SeenBox seen;
    std::wstring slotText;
    RunWithPerson({}, [&](Person& p) {
        p.Drop(IDC_SOURCE1, {dark});
        p.Drop(IDC_SOURCE2, {bright});
        slotText = TextOf(p.Item(IDC_SOURCE1));
        seen = p.CreateAs(output);
    });
    // The slot shows the plain path character for character, with nothing cut off at 259.
    EXPECT_EQ(slotText, dark);
    EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
    ExpectComposed(output, {0.023, 220, 210, 10});
}

}  // namespace
