// Windows only: the GDI+ backend's images in memory. A blank image is zero
// at any shape or refused with a status; one lock at a time, its written
// pixels the image's in GDI+'s own byte order; and the device bitmap made
// from an image.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/handles.h"
#include "imaging/decode/windows/gdiplus_image.h"
#include "tests/imaging/decode/windows/gdiplus_fixture.h"
#include "tests/support/gdiplus_files.h"

namespace {

namespace flat = Gdiplus::DllExports;
using gdiplustest::CountMismatches;
using gdiplustest::Varied;
using imaging::LockMode;
using imaging::PixelView;
using imaging::Status;
using testsupport::Bgra;

// One shape to pass to CreateBlankImage. The fields are signed so that zero, negative and extreme
// sizes can be tried too.
struct SizeCase {
    int width;
    int height;
};

TEST(CreateBlankImage, IsAllZeroAtAnyShape) {
    // The shapes are one pixel, an odd width whose rows of 4 * width bytes (148 for 37) may be
    // padded, a tall thin image and a wide short one.
    const SizeCase kSizes[] = {{1, 1}, {37, 19}, {3, 1000}, {1000, 2}};
    for (const SizeCase& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const imaging::ImagePtr image = imaging::CreateBlankImage(size.width, size.height);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->LastStatus(), Status::Ok);
        EXPECT_EQ(image->Width(), size.width);
        EXPECT_EQ(image->Height(), size.height);
        PixelView view;
        ASSERT_EQ(image->Lock(LockMode::Read, &view), Status::Ok);
        EXPECT_EQ(view.width, size.width);
        EXPECT_EQ(view.height, size.height);
        // The stride may be longer than a row's pixel bytes. The count below reads only the first
        // 4 * width bytes of each row, so any padding need not be zero.
        ASSERT_GE(view.stride, 4 * size.width);
        int nonZero = 0;
        for (int y = 0; y < view.height; ++y) {
            for (int i = 0; i < 4 * view.width; ++i) nonZero += view.Row(y)[i] != 0;
        }
        EXPECT_EQ(nonZero, 0);
        EXPECT_EQ(image->Unlock(), Status::Ok);
    }
}

TEST(CreateBlankImage, RefusesSizesThatCannotBeMade) {
    // 1 << 26 pixels at 32 bits each is 2^31 bits, one more than INT_MAX. 46341 squared is
    // 2,147,488,281 pixels, already more than INT_MAX.
    const SizeCase kSizes[] = {
        {0, 1},         {1, 0}, {-1, 5}, {5, -1}, {INT_MIN, INT_MIN}, {INT_MAX, 1}, {1, INT_MAX}, {INT_MAX, INT_MAX},
        {1 << 26, 1},    // a row's size in bits passes INT_MAX
        {46341, 46341},  // four bytes a pixel passes 2 GB
    };
    for (const SizeCase& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // A refused size still returns an object, never null, with a failing status and zero width
        // and height.
        const imaging::ImagePtr image = imaging::CreateBlankImage(size.width, size.height);
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->LastStatus(), Status::Ok);
        EXPECT_EQ(image->Width(), 0);
        EXPECT_EQ(image->Height(), 0);
        PixelView view;
        // Even a write lock on a refused image fails, so no caller gets rows to write into.
        EXPECT_NE(image->Lock(LockMode::Write, &view), Status::Ok);
    }
}

TEST(Lock, WrittenPixelsAreTheImageAfterUnlock) {
    const int width = 5;
    const int height = 3;
    const imaging::ImagePtr image = imaging::CreateBlankImage(width, height);
    ASSERT_EQ(image->LastStatus(), Status::Ok);
    std::vector<Bgra> pixels;
    PixelView view;
    ASSERT_EQ(image->Lock(LockMode::Write, &view), Status::Ok);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The pixels are not opaque, so alpha varies too and every channel is checked.
            pixels.push_back(Varied(x, y, false));
            std::memcpy(view.Row(y) + 4 * x, &pixels.back(), 4);
        }
    }
    ASSERT_EQ(image->Unlock(), Status::Ok);

    ASSERT_EQ(image->Lock(LockMode::Read, &view), Status::Ok);
    std::string first;
    // The tolerance is zero: the bytes must come back exactly as written once the lock has ended.
    EXPECT_EQ(CountMismatches(view, pixels, 0, &first), 0) << first;
    ASSERT_EQ(image->Unlock(), Status::Ok);

    // GDI+'s own reading of the same pixels as ARGB values pins the byte order.
    auto* bitmap = static_cast<imaging::GdiplusImage&>(*image).Bitmap();
    // For (0, 0), Varied gives b 0, g 3, r 255, a 1, so GDI+ must report 0x01FF0300, with alpha in
    // the top byte.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgra& p = pixels[static_cast<std::size_t>(y) * width + x];
            Gdiplus::ARGB argb = 0;
            ASSERT_EQ(flat::GdipBitmapGetPixel(bitmap, x, y, &argb), Gdiplus::Ok);
            EXPECT_EQ(argb, Gdiplus::ARGB{p.a} << 24 | Gdiplus::ARGB{p.r} << 16 | Gdiplus::ARGB{p.g} << 8 | p.b)
                << "at (" << x << ", " << y << ")";
        }
    }
}

TEST(Lock, OnlyOneLockAtATime) {
    const imaging::ImagePtr image = imaging::CreateBlankImage(4, 4);
    ASSERT_EQ(image->LastStatus(), Status::Ok);
    // Unlocking before any lock fails, and LastStatus keeps that failure.
    EXPECT_EQ(image->Unlock(), Status::WrongState);
    EXPECT_EQ(image->LastStatus(), Status::WrongState);

    PixelView first;
    ASSERT_EQ(image->Lock(LockMode::Write, &first), Status::Ok);
    PixelView second;
    // A second lock is refused while the first is held, and the view it was given stays empty.
    EXPECT_EQ(image->Lock(LockMode::Read, &second), Status::WrongState);
    EXPECT_EQ(image->LastStatus(), Status::WrongState);
    EXPECT_EQ(second.data, nullptr);

    // The first lock is still the one in force, and ends normally.
    first.Row(3)[15] = 0x7F;
    // Only the first unlock after a lock succeeds; the next one finds nothing locked.
    ASSERT_EQ(image->Unlock(), Status::Ok);
    EXPECT_EQ(image->Unlock(), Status::WrongState);

    ASSERT_EQ(image->Lock(LockMode::Read, &second), Status::Ok);
    // Byte 15 of row 3 is the alpha of the last pixel in a 4 by 4 image. It was written under the
    // first lock and is still there.
    EXPECT_EQ(second.Row(3)[15], 0x7F);
    EXPECT_EQ(image->Unlock(), Status::Ok);
    // With the image unlocked, a null view is refused as a bad parameter rather than a wrong
    // state.
    EXPECT_EQ(image->Lock(LockMode::Read, nullptr), Status::InvalidParameter);
}

// Reads the device bitmap back as top-down 32-bit BGRx.
std::vector<Bgra> ReadDeviceBitmap(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for rows from the top down, so front() is the top-left
    // pixel.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a row needs no padding, so width * height entries hold the whole bitmap.
    std::vector<Bgra> pixels(static_cast<std::size_t>(width) * height);
    const plinth::UniqueScreenDc screen(GetDC(nullptr));
    // GetDIBits returns the number of rows it copied. Anything but all of them, or a missing
    // screen DC, gives an empty vector, which the caller catches by its size.
    if (!screen || GetDIBits(screen.get(), bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height) {
        pixels.clear();
    }
    return pixels;
}

TEST(CreateDeviceBitmap, HasTheImageSizeAndColoursOverBlack) {
    const int width = 37;
    const int height = 19;
    const imaging::ImagePtr image = imaging::CreateBlankImage(width, height);
    ASSERT_EQ(image->LastStatus(), Status::Ok);
    PixelView view;
    ASSERT_EQ(image->Lock(LockMode::Write, &view), Status::Ok);
    // The top-left pixel is opaque and the bottom-right is fully transparent white, so the test
    // can tell colours kept from colours laid over black.
    const std::uint8_t opaque[4] = {0xC0, 0x80, 0x40, 0xFF};
    const std::uint8_t transparentWhite[4] = {0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(view.Row(0), opaque, 4);
    std::memcpy(view.Row(height - 1) + 4 * (width - 1), transparentWhite, 4);
    // While locked the pixels are not the image's yet.
    EXPECT_FALSE(imaging::CreateDeviceBitmap(*image));
    ASSERT_EQ(image->Unlock(), Status::Ok);

    // Made again after the unlock, the device bitmap now succeeds.
    const plinth::UniqueBitmap bitmap = imaging::CreateDeviceBitmap(*image);
    ASSERT_TRUE(bitmap);
    BITMAP described{};
    EXPECT_EQ(GetObjectW(bitmap.get(), sizeof(described), &described), static_cast<int>(sizeof(described)));
    EXPECT_EQ(described.bmWidth, width);
    // The height is compared without its sign, since a bitmap's stored height may be negative.
    EXPECT_EQ(std::abs(described.bmHeight), height);

    const std::vector<Bgra> pixels = ReadDeviceBitmap(bitmap.get(), width, height);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height);
    const Bgra& topLeft = pixels.front();
    EXPECT_EQ((std::vector<int>{topLeft.b, topLeft.g, topLeft.r}), (std::vector<int>{0xC0, 0x80, 0x40}));
    const Bgra& bottomRight = pixels.back();
    // A fully transparent white pixel comes out black, because the colours are laid over black.
    EXPECT_EQ((std::vector<int>{bottomRight.b, bottomRight.g, bottomRight.r}), (std::vector<int>{0, 0, 0}));
}

}  // namespace
