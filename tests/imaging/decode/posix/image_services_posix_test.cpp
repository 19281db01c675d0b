// The Linux image service's images: one lock at a time, written pixels kept,
// and blank images zeroed or refused with a status.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image_services.h"
#include "tests/support/picture_files.h"

namespace {

using namespace testsupport;
using imaging::ImagePtr;
using imaging::LockMode;
using imaging::PixelView;
using imaging::Status;

TEST(Image, OneLockAtATimeAndUnlockOnlyWhenLocked) {
    const ImagePtr image = imaging::CreateBlankImage(5, 3);
    ASSERT_EQ(image->LastStatus(), Status::Ok);
    EXPECT_EQ(image->Unlock(), Status::WrongState);
    EXPECT_EQ(image->LastStatus(), Status::WrongState);

    PixelView first;
    ASSERT_EQ(image->Lock(LockMode::Write, &first), Status::Ok);
    EXPECT_EQ(first.width, 5);
    EXPECT_EQ(first.height, 3);
    EXPECT_EQ(first.stride, 20);
    PixelView second;
    EXPECT_EQ(image->Lock(LockMode::Read, &second), Status::WrongState);
    EXPECT_EQ(image->LastStatus(), Status::WrongState);
    first.Row(2)[4 * 4 + 1] = 0x77;  // green of the last pixel
    EXPECT_EQ(image->Unlock(), Status::Ok);
    EXPECT_EQ(image->Unlock(), Status::WrongState);

    // The written pixel is the content now; the size is unchanged by failures.
    EXPECT_EQ(image->Width(), 5);
    const Bytes pixels = Pixels(*image);
    ASSERT_EQ(pixels.size(), 5u * 3 * 4);
    EXPECT_EQ(pixels[(2 * 5 + 4) * 4 + 1], 0x77);
    EXPECT_EQ(pixels[(2 * 5 + 4) * 4 + 0], 0);
}

TEST(Image, LockWithoutAViewIsRefused) {
    const ImagePtr image = imaging::CreateBlankImage(1, 1);
    EXPECT_EQ(image->Lock(LockMode::Read, nullptr), Status::InvalidParameter);
    PixelView view;
    EXPECT_EQ(image->Lock(LockMode::Read, &view), Status::Ok);  // the refused call did not lock
}

struct BlankCase {
    int width;
    int height;
    Status expected;
};

const BlankCase kBlankCases[] = {
    {1, 1, Status::Ok},
    {7, 3, Status::Ok},
    {0, 5, Status::InvalidParameter},
    {5, 0, Status::InvalidParameter},
    {-1, 5, Status::InvalidParameter},
    {5, INT_MIN, Status::InvalidParameter},
    {INT_MAX, INT_MAX, Status::OutOfMemory},  // the byte count overflows 64 bits
    {INT_MAX, 2, Status::OutOfMemory},        // 16 GiB
    {2000001, 2000001, Status::OutOfMemory},  // past the doubled output of the largest source
};

TEST(CreateBlankImage, ZeroedOrRefusedWithAStatus) {
    for (const BlankCase& c : kBlankCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const ImagePtr image = imaging::CreateBlankImage(c.width, c.height);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->LastStatus(), c.expected);
        const bool ok = c.expected == Status::Ok;
        EXPECT_EQ(image->Width(), ok ? c.width : 0);
        EXPECT_EQ(image->Height(), ok ? c.height : 0);
        if (ok) {
            EXPECT_EQ(Pixels(*image), Bytes(static_cast<std::size_t>(c.width) * c.height * 4, 0));
        }
    }
}

}  // namespace
