// plinth::misc::InitGDIPlus: GDI+ works while a session object lives, and
// a second session can follow the first.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include "framework/gdiplus_session.h"

namespace {

// Windows refuses GDI+ calls outside a session (GdiplusNotInitialized), so
// there the bitmap shows the session began; Wine serves them regardless,
// which is why the session is also asked whether it started.
TEST(InitGDIPlusTest, SessionServesImagesWhileItLives) {
    for (int round = 0; round < 2; ++round) {
        plinth::misc::InitGDIPlus session;
        ASSERT_TRUE(session.Started()) << "round " << round;
        BYTE pixels[4 * 4 * 4] = {};
        Gdiplus::GpBitmap* bitmap = nullptr;
        ASSERT_EQ(Gdiplus::DllExports::GdipCreateBitmapFromScan0(4, 4, 16, PixelFormat32bppARGB, pixels, &bitmap),
                  Gdiplus::Ok)
            << "round " << round;
        Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
}

}  // namespace
