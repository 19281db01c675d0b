// The main dialog (app/main_dialog.cpp): its fields steer the PNG, Restore
// defaults brings their texts back, and it takes drops only on its slots.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_title.h"
#include "resources/resource.h"
#include "tests/support/app_test_support.h"
#include "tests/support/png_chunks.h"

namespace {

using namespace apptest;
using namespace testsupport;
using MainDialogTest = WithSources;

// Each case starts the dialog with the dark and bright sources, types its texts in order, creates
// result.png, then checks the success message, the PNG's gAMA value and the composed pixels. Typed
// gammas reach gAMA times 100000: "1d-2" reads as 0.01 and gives 1000.
TEST_F(MainDialogTest, FieldTextsSteerTheCreatedPng) {
    struct Case {
        const char* name;
        // Texts typed one after another into the fields; the last one of a
        // field counts unless it is empty.
        std::vector<std::pair<int, std::wstring>> typed;
        // In the cases, the four values follow the gamma, first fade, second fade and shift
        // fields: the fullwidth case types 210, 128 and 0 into the last three and expects {0.023,
        // 210, 128, 0}.
        synthesis::SynthesisParams expected;
        std::uint32_t gamma;  // the gAMA chunk's value: 100000 times the gamma
    };
    const Case kCases[] = {
        {"defaults", {}, {0.023, 220, 210, 10}, 2300},
        {"Fortran exponent", {{IDC_GAMMA, L"1d-2"}}, {0.01, 220, 210, 10}, 1000},
        {"fullwidth digits and zero shift",
         {{IDC_FADE1, L"２１０"}, {IDC_FADE2, L"128"}, {IDC_SHIFT, L"0"}},
         {0.023, 210, 128, 0},
         2300},
        {"an emptied field keeps its last value",
         {{IDC_GAMMA, L"0.5"}, {IDC_GAMMA, L""}, {IDC_FADE2, L"99"}, {IDC_FADE2, L""}},
         {0.5, 220, 99, 10},
         50000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring output = sources / L"result.png";
        // Removing any file an earlier case left keeps the checks below from passing on stale
        // output. A missing file only makes DeleteFileW fail, which is ignored.
        DeleteFileW(output.c_str());
        SeenBox seen;
        bool windowFound = false;
        RunWithPerson(
            {sources.dark, sources.bright},
            [&](Person& p) {
                for (const auto& [id, text] : c.typed) p.Type(id, text);
                seen = p.CreateAs(output);
            },
            &windowFound);
        // An ASSERT returns from the whole test body, so the cases after a missing window are not
        // run.
        ASSERT_TRUE(windowFound);
        EXPECT_TRUE(seen.informationIcon);
        // The message quotes the full output path exactly, so the path's text must match character
        // for character.
        EXPECT_EQ(seen.text, L"'" + output + L"' を作成しました。");
        EXPECT_EQ(testsupport::GammaChunkValue(output.c_str()), c.gamma);
        ExpectComposed(output, c.expected);
    }
}

// The texts are read once after editing and again after Restore defaults, from the same running
// dialog.
TEST_F(MainDialogTest, RestoreDefaultsBringsTheTextsBack) {
    Fields edited, restored;
    RunWithPerson({}, [&](Person& p) {
        p.Type(IDC_GAMMA, L"0.5");
        p.Type(IDC_FADE1, L"");
        p.Type(IDC_FADE2, L"7");
        p.Type(IDC_SHIFT, L"-3");
        edited = ReadFields(p.main());
        Send(p.Item(IDC_DEFAULTS), BM_CLICK, 0, 0);
        restored = ReadFields(p.main());
    });
    // The emptied first fade field reads back as an empty text. The last-value rule of the first
    // test concerns the parameters, not what the field shows.
    EXPECT_EQ(edited, (Fields{L"0.5", L"", L"7", L"-3"}));
    EXPECT_EQ(restored, kDefaultFields);
}

TEST_F(MainDialogTest, DropsElsewhereOnTheDialogAreRefused) {
    // Each slot must carry WS_EX_ACCEPTFILES, while the dialog itself and the gamma field must
    // not. The dialog's big icon must be set and its small one unset.
    LONG_PTR accepts1 = 0, accepts2 = 0, acceptsDialog = 0, acceptsField = 0;
    LRESULT bigIcon = 0, smallIcon = 0;
    RunWithPerson({}, [&](Person& p) {
        bigIcon = Send(p.main(), WM_GETICON, ICON_BIG, 0);
        smallIcon = Send(p.main(), WM_GETICON, ICON_SMALL, 0);
        accepts1 = GetWindowLongPtrW(p.Item(IDC_SOURCE1), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
        accepts2 = GetWindowLongPtrW(p.Item(IDC_SOURCE2), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
        acceptsDialog = GetWindowLongPtrW(p.main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
        acceptsField = GetWindowLongPtrW(p.Item(IDC_GAMMA), GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
    });
    EXPECT_NE(accepts1, 0);
    EXPECT_NE(accepts2, 0);
    EXPECT_EQ(acceptsDialog, 0);
    EXPECT_EQ(acceptsField, 0);
    EXPECT_NE(bigIcon, 0);
    EXPECT_EQ(smallIcon, 0);
}

}  // namespace
