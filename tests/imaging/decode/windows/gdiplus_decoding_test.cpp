// Windows only: the GDI+ backend's DecodeFile. What GDI+ wrote reads back
// pixel for pixel; files that are no picture, or claim too large a one, fail
// with a status and are not held open; probed headers of real files are let
// through; pictures our own decoders make are GDI+ bitmaps like any other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "framework/handles.h"
#include "imaging/decode/windows/gdiplus_image.h"
#include "tests/imaging/decode/windows/gdiplus_fixture.h"
#include "tests/support/crafted_headers.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gdiplus_files.h"
#include "tests/support/temp_folder.h"

namespace {

using gdiplustest::CountMismatches;
using gdiplustest::SessionEnvironment;
using gdiplustest::Varied;
using imaging::ColorManagement;
using imaging::LockMode;
using imaging::PixelView;
using imaging::Status;
using testsupport::Bgra;

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

// Whole 16 x 16 blocks of one colour, which JPEG keeps nearly exactly.
Bgra Blocks(int x, int y) {
    const Bgra colours[] = {{200, 40, 30, 255}, {20, 180, 90, 255}, {90, 90, 220, 255}, {250, 250, 250, 255}};
    return colours[(x / 16 + 2 * (y / 16)) % 4];
}

TEST(ImageSession, Starts) {
    ASSERT_NE(SessionEnvironment::session, nullptr);
    EXPECT_EQ(SessionEnvironment::session->StartStatus(), Status::Ok);
}

struct FormatCase {
    const wchar_t* mimeType;
    const wchar_t* fileName;
    int width;
    int height;
    bool keepsAlpha;
    int tolerance;  // per channel; 0 for lossless formats
};

// Odd widths make the rows of a 24-bit decode padded, so a stride mix-up shows.
const FormatCase kFormatCases[] = {
    {L"image/png", L"varied.png", 37, 19, true, 0},
    {L"image/bmp", L"varied.bmp", 37, 19, false, 0},
    {L"image/jpeg", L"blocks.jpg", 32, 32, false, 6},
    // Formats whose headers are probed before GDI+ reads them.
    {L"image/tiff", L"varied.tif", 37, 19, true, 0},
};

TEST(DecodeFile, ReadsBackWhatGdiplusWrote) {
    for (const FormatCase& format : kFormatCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(format.fileName)));
        std::vector<Bgra> pixels;
        for (int y = 0; y < format.height; ++y) {
            for (int x = 0; x < format.width; ++x) {
                pixels.push_back(format.tolerance > 0 ? Blocks(x, y) : Varied(x, y, !format.keepsAlpha));
            }
        }
        const testsupport::TempFolder folder;
        const std::wstring path = folder / std::wstring(format.fileName);
        ASSERT_TRUE(testsupport::SaveWithGdiplus(path, format.mimeType, format.width, format.height, pixels));

        for (const ColorManagement colorManagement : {ColorManagement::Off, ColorManagement::On}) {
            SCOPED_TRACE(colorManagement == ColorManagement::On ? "colour management on" : "colour management off");
            const imaging::ImagePtr image = imaging::DecodeFile(path, colorManagement);
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(image->LastStatus(), Status::Ok);
            EXPECT_EQ(image->Width(), format.width);
            EXPECT_EQ(image->Height(), format.height);
            PixelView view;
            ASSERT_EQ(image->Lock(LockMode::Read, &view), Status::Ok);
            EXPECT_EQ(view.width, format.width);
            EXPECT_EQ(view.height, format.height);
            std::string first;
            EXPECT_EQ(CountMismatches(view, pixels, format.tolerance, &first), 0) << first;
            EXPECT_EQ(image->Unlock(), Status::Ok);
        }
    }
}

struct BadFileCase {
    const char* what;
    std::optional<std::string> content;  // nothing: the file does not exist
    // Refused for its claimed size before GDI+ reads it: GDI+ itself answers
    // these with other statuses, after allocating for them or not.
    bool refusedForSize = false;
    // Let through to GDI+ for its size, which then finds no pixel data: any
    // failure but the refusal's.
    bool triedByGdiplus = false;
};

// 1 GiB of pixels is more than a 32-bit build takes per picture, and well
// within what a 64-bit one does.
constexpr bool kThirtyTwoBit = sizeof(void*) == 4;

const BadFileCase kBadFileCases[] = {
    {"missing file", std::nullopt},
    {"empty file", std::string()},
    {"text file", std::string("These are words, not pixels.\r\n")},
    {"PNG signature alone", crafted::kPngSignature},
    {"PNG header of 3 x 2 and no pixel data", crafted::PngHeader(3, 2)},
    {"BMP header of 3 x 2 and no pixel data", crafted::BmpHeader(3, 2)},
    {"BMP header of 3 x 2 top-down and no pixel data", crafted::BmpHeader(3, -2)},
    {"GIF header of 3 x 2 and no pixel data", crafted::GifHeader(3, 2, 0, 0, 3, 2)},
    {"JPEG header of 3 x 2 and no pixel data", crafted::JpegHeader(3, 2)},
    // Headers whose size would cost gigabytes, or more than a side may have.
    {"PNG claiming 60000 x 60000", crafted::PngHeader(60000, 60000), true},
    {"PNG claiming 2000000 x 1", crafted::PngHeader(2000000, 1), true},
    {"PNG claiming 1 x 2000000", crafted::PngHeader(1, 2000000), true},
    {"JPEG claiming 60000 x 60000", crafted::JpegHeader(60000, 60000) + std::string(64, '\0'), true},
    {"GIF claiming 65535 x 65535", crafted::GifHeader(65535, 65535, 0, 0, 65535, 65535) + std::string(16, '\0'), true},
    {"BMP claiming 60000 x 60000 top-down", crafted::BmpHeader(60000, -60000) + std::string(64, '\0'), true},
    {"BMP claiming 2000000 x 1", crafted::BmpHeader(2000000, 1) + std::string(64, '\0'), true},
    {"TIFF claiming 60000 x 60000, big-endian",
     "MM" + crafted::Bytes({0, 42}) + crafted::Be32(8) + crafted::Be16(2) + crafted::Be16(256) + crafted::Be16(4) +
         crafted::Be32(1) + crafted::Be32(60000) + crafted::Be16(257) + crafted::Be16(4) + crafted::Be32(1) +
         crafted::Be32(60000) + crafted::Be32(0),
     true},
    {"WebP canvas claiming 16777216 x 16777216",
     "RIFF" + crafted::Le32(22) + "WEBPVP8X" + crafted::Le32(10) + crafted::Bytes({0, 0, 0, 0}) +
         crafted::Le24(0xFFFFFF) + crafted::Le24(0xFFFFFF),
     true},
    {"PNG claiming 16384 x 16384", crafted::PngHeader(16384, 16384), kThirtyTwoBit, !kThirtyTwoBit},
    {"JPEG claiming 16384 x 16384", crafted::JpegHeader(16384, 16384) + std::string(64, '\0'), kThirtyTwoBit,
     !kThirtyTwoBit},
    {"BMP claiming 16384 x 16384 top-down", crafted::BmpHeader(16384, -16384) + std::string(64, '\0'), kThirtyTwoBit,
     !kThirtyTwoBit},
};

TEST(DecodeFile, FilesThatAreNotImagesFail) {
    const testsupport::TempFolder folder;
    int index = 0;
    for (const BadFileCase& bad : kBadFileCases) {
        // One name each, so no case can read the last one's content.
        const std::wstring path = folder / (L"not-an-image-" + std::to_wstring(index++) + L".png");
        if (bad.content) WriteBytes(path, *bad.content);
        for (const ColorManagement colorManagement : {ColorManagement::Off, ColorManagement::On}) {
            SCOPED_TRACE(std::string(bad.what) + (colorManagement == ColorManagement::On ? ", ICM" : ""));
            const imaging::ImagePtr image = imaging::DecodeFile(path, colorManagement);
            ASSERT_NE(image, nullptr);
            EXPECT_NE(image->LastStatus(), Status::Ok);
            if (bad.refusedForSize) {
                EXPECT_EQ(image->LastStatus(), Status::InvalidParameter);
            }
            if (bad.triedByGdiplus) {
                EXPECT_NE(image->LastStatus(), Status::InvalidParameter);
            }
            EXPECT_EQ(image->Width(), 0);
            EXPECT_EQ(image->Height(), 0);
            PixelView view;
            EXPECT_NE(image->Lock(LockMode::Read, &view), Status::Ok);
            EXPECT_EQ(view.data, nullptr);
            EXPECT_FALSE(imaging::CreateDeviceBitmap(*image));
        }
        // A picture that failed must not stay open: the user may want to
        // replace or delete it while the program runs.
        if (bad.content) {
            EXPECT_TRUE(DeleteFileW(path.c_str())) << bad.what << ": still held open";
        }
    }
}

TEST(DecodeFile, ProbedHeadersOfRealFilesLetThemThrough) {
    // A 1 x 1 GIF as the format's description builds one: screen, a
    // two-colour table, the frame and its LZW data, the trailer. (GDI+ under
    // Wine cannot read back the GIFs it writes itself.)
    const std::string gif = "GIF89a" + crafted::Bytes({1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,    0, 0, ',', 0,
                                                       0, 0, 0, 1, 0,    1, 0, 0,    2,    2,    0x44, 1, 0, ';'});
    const testsupport::TempFolder folder;
    const std::wstring path = folder / std::wstring(L"tiny.gif");
    WriteBytes(path, gif);
    const imaging::ImagePtr image = imaging::DecodeFile(path, ColorManagement::Off);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->LastStatus(), Status::Ok);
    EXPECT_EQ(image->Width(), 1);
    EXPECT_EQ(image->Height(), 1);
    // The decoded picture does not hold its file, and stays readable without it.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    PixelView view;
    ASSERT_EQ(image->Lock(LockMode::Read, &view), Status::Ok);
    EXPECT_EQ(view.data[3], 255);
    EXPECT_EQ(image->Unlock(), Status::Ok);
}

// A file of the formats table as Windows names it (Wine maps / to Z:).
std::wstring FormatsFile(const std::string& name) {
    std::wstring path = L"Z:";
    for (const char c : std::string(DUOGLINT_FORMATS_DIR) + "/" + name)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// Pictures decoded by our own code on Windows (WebP, AVIF, a BMP whose alpha
// GDI+ drops, and any picture turned upright or colour-converted) are GDI+
// bitmaps over our memory: they lock, draw onto buttons and release like any
// other, and show what the PNG of their expected pixels shows.
TEST(DecodeFile, PicturesDecodedByUsAreGdiplusBitmapsLikeAnyOther) {
    const struct {
        const char* file;
        const char* expected;  // in expected/
        int width, height;
    } cases[] = {
        {"webp-lossless-alpha.webp", "webp-lossless-alpha.png", 32, 24},
        {"avif-alpha-orientation5.avif", "avif-alpha-orientation5.png", 32, 24},
        {"bmp-class-32-alpha.bmp", "bmp-class-32-alpha.png", 32, 24},
        {"png-exif-orientation6.png", "png-exif-orientation6.png", 32, 24},
        {"tiff-orientation7.tif", "tiff-orientation7.png", 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const ColorManagement management : {ColorManagement::Off, ColorManagement::On}) {
            const imaging::ImagePtr image = imaging::DecodeFile(FormatsFile(c.file), management);
            const imaging::ImagePtr expected =
                imaging::DecodeFile(FormatsFile(std::string("expected/") + c.expected), ColorManagement::Off);
            ASSERT_EQ(image->LastStatus(), Status::Ok);
            ASSERT_EQ(expected->LastStatus(), Status::Ok);
            EXPECT_EQ(image->Width(), c.width);
            EXPECT_EQ(image->Height(), c.height);
            PixelView got, want;
            ASSERT_EQ(image->Lock(LockMode::Read, &got), Status::Ok);
            ASSERT_EQ(expected->Lock(LockMode::Read, &want), Status::Ok);
            int mismatches = 0;
            for (int y = 0; y < c.height; ++y) {
                mismatches += std::memcmp(got.Row(y), want.Row(y), std::size_t{4} * c.width) != 0;
            }
            EXPECT_EQ(mismatches, 0) << "rows differing";
            ASSERT_EQ(image->Unlock(), Status::Ok);
            ASSERT_EQ(expected->Unlock(), Status::Ok);
            const plinth::UniqueBitmap bitmap = imaging::CreateDeviceBitmap(*image);
            EXPECT_TRUE(bitmap);
        }
    }
}

// Formats only the system's codecs read: without them (as under Wine, and on
// Windows without the extensions) a refusal that says so.
TEST(DecodeFile, FormatsWithoutACodecHereAreNotImplemented) {
    for (const char* file : {"heic-lossy.heic", "jxl-lossy.jxl"}) {
        SCOPED_TRACE(file);
        const imaging::ImagePtr image = imaging::DecodeFile(FormatsFile(file), ColorManagement::On);
        if (image->LastStatus() == Status::Ok) {
            std::printf("%s: this system has a codec for it\n", file);
            continue;
        }
        EXPECT_EQ(image->LastStatus(), Status::NotImplemented);
        EXPECT_EQ(image->Width(), 0);
    }
}

}  // namespace
