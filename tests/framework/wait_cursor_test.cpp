// plinth::WaitCursor: the hourglass while the object lives, and whatever
// cursor was showing before once it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include "framework/wait_cursor.h"

namespace {

TEST(WaitCursorTest, ShowsTheHourglassAndPutsBackTheCursorBefore) {
    const HCURSOR hourglass = LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_NE(hourglass, nullptr);
    // No cursor at all (hidden) is one of the cursors to put back.
    for (const HCURSOR before : {LoadCursorW(nullptr, IDC_ARROW), LoadCursorW(nullptr, IDC_CROSS), HCURSOR{}}) {
        SCOPED_TRACE(testing::Message() << "cursor before " << before);
        SetCursor(before);
        {
            const plinth::WaitCursor busy;
            EXPECT_EQ(GetCursor(), hourglass);
            {
                // Work inside work: the inner end leaves the hourglass.
                const plinth::WaitCursor nested;
                EXPECT_EQ(GetCursor(), hourglass);
            }
            EXPECT_EQ(GetCursor(), hourglass);
        }
        EXPECT_EQ(GetCursor(), before);
    }
}

}  // namespace
