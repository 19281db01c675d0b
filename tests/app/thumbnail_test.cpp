// Previews: the size a picture takes on its button, and the bitmap
// MakeThumbnail makes.
#include <windows.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/thumbnail.h"
#include "app/thumbnail_size.h"
#include "framework/handles.h"
#include "tests/support/app_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

using apptest::WritePng;
using testsupport::WriteFileBytes;

// The width and height of a bitmap, or 0 x 0 for none.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof(info), &info) == 0) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

TEST(ThumbnailSizeTest, FitsWideImagesIntoTheButtonSquare) {
    struct Case {
        int width, height, maxWidth;
        synthesis::PictureSize expected;
    };
    const Case kCases[] = {
        {1000, 500, 180, {180, 90}},
        {1000, 1000, 180, {180, 180}},
        // 0.9f is just below 0.9; the products are truncated.
        {200, 100, 180, {179, 89}},
        // Only the width decides whether to scale.
        {180, 500, 180, {180, 500}},
        {100, 1000, 180, {100, 1000}},
        {181, 1000, 180, {32, 180}},
        // 0 keeps the full size.
        {1000, 500, 0, {1000, 500}},
        // A very flat image keeps at least one row; 180 / 100000 in single
        // precision is just below 0.0018 again.
        {100000, 2, 180, {179, 1}},
    };
    for (const Case& c : kCases) {
        const synthesis::PictureSize got = duoglint::ThumbnailSize(c.width, c.height, c.maxWidth);
        EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height << " into " << c.maxWidth;
        EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height << " into " << c.maxWidth;
    }
}

TEST(MakeThumbnailTest, BitmapHasTheFittedSize) {
    struct Case {
        int width, height, maxWidth, expectedWidth, expectedHeight;
    };
    const Case kCases[] = {
        {200, 100, 180, 179, 89},
        {100, 300, 180, 100, 300},
        {40, 20, 0, 40, 20},
    };
    const testsupport::TempFolder folder;
    const std::wstring path = folder / std::wstring(L"picture.png");
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.maxWidth);
        ASSERT_TRUE(WritePng(path, c.width, c.height, 1));
        const plinth::UniqueBitmap preview = duoglint::MakeThumbnail(path, c.maxWidth);
        ASSERT_TRUE(preview);
        const SIZE size = BitmapSize(preview.get());
        EXPECT_EQ(size.cx, c.expectedWidth);
        EXPECT_EQ(size.cy, c.expectedHeight);
    }
    const std::wstring notes = folder / std::wstring(L"notes.txt");
    std::ofstream(notes.c_str()) << "text";
    EXPECT_FALSE(duoglint::MakeThumbnail(notes, 180));
    EXPECT_FALSE(duoglint::MakeThumbnail(folder / std::wstring(L"absent.png"), 180));
}

// A 2 x 3 grey TIFF whose Orientation tag (6) says it is shown turned a
// quarter clockwise: 3 x 2, its stored bottom-left pixel at the top left.
std::string SidewaysTiff() {
    std::string tiff("II*\0\x08\0\0\0", 8);
    const auto put16 = [&tiff](unsigned value) { tiff += {char(value & 0xFF), char(value >> 8)}; };
    const auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        put16(tag);
        put16(type);
        put16(1);  // one value
        put16(0);
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    constexpr unsigned kShort = 3, kLong = 4, kEntries = 10, kPixels = 8 + 2 + 12 * kEntries + 4;
    put16(kEntries);
    entry(256, kShort, 2);                               // width
    entry(257, kShort, 3);                               // height
    entry(258, kShort, 8);                               // bits per sample
    entry(259, kShort, 1);                               // no compression
    entry(262, kShort, 1);                               // black is zero
    entry(273, kLong, kPixels);                          // strip offset
    entry(274, kShort, 6);                               // orientation: right, top
    entry(277, kShort, 1);                               // samples per pixel
    entry(278, kShort, 3);                               // rows per strip
    entry(279, kLong, 6);                                // strip bytes
    tiff += std::string(4, '\0');                        // no next directory
    tiff += std::string("\x10\x20\x30\x40\x50\xF0", 6);  // rows 10 20, 30 40, 50 F0
    return tiff;
}

// The previews decode as the composition does, so they show a picture the
// way it was taken too.
TEST(MakeThumbnailTest, ShowsAPictureUprightAsItsOrientationSays) {
    const testsupport::TempFolder folder;
    const std::wstring path = folder / std::wstring(L"sideways.tif");
    ASSERT_TRUE(WriteFileBytes(path, SidewaysTiff()));
    const plinth::UniqueBitmap preview = duoglint::MakeThumbnail(path, 0);
    ASSERT_TRUE(preview);
    const SIZE size = BitmapSize(preview.get());
    EXPECT_EQ(size.cx, 3);
    EXPECT_EQ(size.cy, 2);
    const plinth::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const plinth::ObjectSelection selected(dc.get(), preview.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(0x50, 0x50, 0x50));  // stored (0, 2)
    EXPECT_EQ(GetPixel(dc.get(), 2, 1), RGB(0x20, 0x20, 0x20));  // stored (1, 0)
}

}  // namespace
