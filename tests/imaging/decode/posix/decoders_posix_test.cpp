// The Linux decoders through DecodeFile: each format, at each depth and
// layout its library writes, to straight BGRA. (Damaged, truncated and
// oversized files are in bad_files_posix_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image_services.h"
#include "tests/imaging/decode/posix/file_makers.h"
#include "tests/support/picture_files.h"
#include "tests/support/temp_folder.h"

namespace {

using decodetest::Edited;
using imaging::ImagePtr;
using imaging::Status;
using namespace testsupport;

// One picture to make and decode: the file to write under the test folder, the size it must decode
// to, and the straight BGRA it must give, row by row, four bytes a pixel, compared within
// `tolerance` per the Near helper.
struct DecodeCase {
    const char* name;
    const char* fileName;  // the extension is deliberately not always the format's
    // Makes the file at the given path; false stops the test at once through ASSERT_TRUE.
    std::function<bool(const std::string&)> write;
    int width;
    int height;
    Bytes expectedBgra;
    // 0 for the lossless formats; the JPEG cases allow 4 for colour and 2 for grey.
    int tolerance;
};

// The test picture's colours alone, and grey levels with and without alpha.
const Bytes kRgb = Channels(kRgba, {0, 1, 2});
// Six levels for the 3 x 2 grey pictures, both ends and the values next to them included.
const Bytes kGrey = {0, 37, 128, 200, 254, 255};
// Paired index by index with kGrey in the grey + alpha case, so each grey level gets a different
// alpha.
const Bytes kGreyAlpha = {255, 0, 128, 64, 1, 254};

std::vector<DecodeCase> PngCases() {
    std::vector<DecodeCase> cases;
    cases.push_back({"PNG RGBA", "rgba.png",
                     [](const std::string& p) {
                         return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, kRgba});
                     },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    // The same bytes as "PNG RGBA": the file must decode as a PNG whatever its name says, here and
    // in the next case.
    cases.push_back({"PNG named .jpg is still a PNG", "really-a-png.jpg",
                     [](const std::string& p) {
                         return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, kRgba});
                     },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    cases.push_back({"PNG without extension", "noextension",
                     [](const std::string& p) {
                         return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, kRgba});
                     },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    cases.push_back({"PNG RGB gets opaque alpha", "rgb.png",
                     [](const std::string& p) {
                         return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, kRgb});
                     },
                     kWidth, kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    // Interlacing must not change the result: the expected pixels are those of the plain RGB case.
    cases.push_back({"PNG RGB Adam7 interlaced", "interlaced.png",
                     [](const std::string& p) {
                         PngFixture f{kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, kRgb};
                         f.interlaced = true;
                         return WritePng(p, f);
                     },
                     kWidth, kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    cases.push_back({"PNG grey", "grey.png",
                     [](const std::string& p) {
                         return WritePng(p, {3, 2, PNG_COLOR_TYPE_GRAY, 8, kGrey});
                     },
                     3, 2, GreyToBgra(kGrey), 0});
    cases.push_back({"PNG grey + alpha", "greyalpha.png",
                     [](const std::string& p) {
                         // Grey and alpha alternate per pixel: 0, 255, 37, 0, 128, 128, and so on.
                         Bytes interleaved;
                         for (std::size_t i = 0; i < kGrey.size(); ++i)
                             interleaved.insert(interleaved.end(), {kGrey[i], kGreyAlpha[i]});
                         return WritePng(p, {3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, interleaved});
                     },
                     3, 2, GreyToBgra(kGrey, kGreyAlpha), 0});
    // Palette entries past the end of tRNS are opaque.
    cases.push_back({"PNG palette with tRNS",
                     "palette.png",
                     [](const std::string& p) {
                         PngFixture f{3, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 2, 1, 0}};
                         f.palette = {{255, 0, 0}, {0, 128, 0}, {1, 2, 3}};
                         // Index 0 (red) gets alpha 0 and index 1 (green) alpha 100; index 2 lies
                         // past the two tRNS entries. So row 0 (indices 0, 1, 2) gives BGRA
                         // 0,0,255,0 then 0,128,0,100 then 3,2,1,255, and row 1 gives the same
                         // pixels in reverse.
                         f.transparency = {0, 100};
                         return WritePng(p, f);
                     },
                     3,
                     2,
                     {0, 0, 255, 0, 0, 128, 0, 100, 3, 2, 1, 255, 3, 2, 1, 255, 0, 128, 0, 100, 0, 0, 255, 0},
                     0});
    return cases;
}

// Samples of other than 8 bits.
std::vector<DecodeCase> PngDepthCases() {
    std::vector<DecodeCase> cases;
    // 2-bit grey levels 0..3 stand for 0, 85, 170, 255; row 1 is 3, 0, 2.
    cases.push_back({"PNG 2-bit grey", "grey2.png",
                     [](const std::string& p) {
                         // Three 2-bit pixels fill six bits of each row's byte, and the low two
                         // bits are padding: 0b00011000 is 00, 01, 10, that is 0, 85, 170.
                         return WritePng(p, {3, 2, PNG_COLOR_TYPE_GRAY, 2, {0b00011000, 0b11001000}});
                     },
                     3, 2, GreyToBgra({0, 85, 170, 255, 0, 170}), 0});
    // 16 bits to the nearest 8-bit value (v / 257 rounded, not the high byte):
    // 0x12FF -> 18.92 -> 19, 0x7F00 -> 126.51 -> 127, 0x8080 -> 128 exactly,
    // 0xABCD -> 171.13 -> 171, 0x30FF -> 48.81 -> 49.
    cases.push_back({"PNG 16-bit RGBA",
                     "rgba16.png",
                     [](const std::string& p) {
                         // PNG stores samples big-endian. Pixel 0 is R 0x12FF, G 0x7F00, B 0x8080,
                         // A 0xFFFF, so BGRA 128, 127, 19, 255. Pixel 1 is R 0, G 0xABCD, B
                         // 0xFFFF, A 0x7F00, so 255, 171, 0, 127.
                         return WritePng(p, {2,
                                             1,
                                             PNG_COLOR_TYPE_RGBA,
                                             16,
                                             {0x12, 0xFF, 0x7F, 0x00, 0x80, 0x80, 0xFF, 0xFF,  //
                                              0x00, 0x00, 0xAB, 0xCD, 0xFF, 0xFF, 0x7F, 0x00}});
                     },
                     2,
                     1,
                     {128, 127, 19, 255, 255, 171, 0, 127},
                     0});
    cases.push_back({"PNG 16-bit grey", "grey16.png",
                     [](const std::string& p) {
                         // Taking the high bytes would give 171 and 48, so only the second pixel
                         // tells rounding from truncation.
                         return WritePng(p, {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD, 0x30, 0xFF}});
                     },
                     2, 1, GreyToBgra({171, 49}), 0});
    return cases;
}

std::vector<DecodeCase> JpegAndGifCases() {
    std::vector<DecodeCase> cases;
    cases.push_back({"JPEG RGB", "photo.jpeg",
                     [](const std::string& p) {
                         // Colours are given in RGB and expected in BGRA with alpha 255; each half
                         // keeps one colour, and 4 per channel allows for JPEG's loss.
                         return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, TwoHalves({200, 40, 90}, {20, 180, 240})});
                     },
                     kJpegWidth, kJpegHeight, TwoHalves({90, 40, 200, 255}, {240, 180, 20, 255}), 4});
    // A JPEG is known by its start marker alone, as GDI+ and the header
    // probe know it; libjpeg skips a stray byte after it.
    cases.push_back(
        {"JPEG with a stray byte after its start", "stray.jpg",
         Edited(
             [](const std::string& p) {
                 return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, TwoHalves({200, 40, 90}, {20, 180, 240})});
             },
             [](Bytes* b) {
                 // Offset 2 is just past the two-byte start marker, before the first segment;
                 // returning true lets Edited write the bytes back.
                 b->insert(b->begin() + 2, 0x00);
                 return true;
             }),
         kJpegWidth, kJpegHeight, TwoHalves({90, 40, 200, 255}, {240, 180, 20, 255}), 4});
    cases.push_back({"JPEG grey named .png", "grey-jpeg.png",
                     [](const std::string& p) {
                         // A one-component JPEG gives equal blue, green and red with alpha 255.
                         return WriteJpeg(p, {kJpegWidth, kJpegHeight, 1, TwoHalves({30}, {220})});
                     },
                     kJpegWidth, kJpegHeight, TwoHalves({30, 30, 30, 255}, {220, 220, 220, 255}), 2});
    // Index 3 is transparent: its colour stays, its alpha is 0.
    const std::vector<GifColorType> gifPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // The palette above in BGRA order, one entry per index; index 3 keeps 7, 8, 9 reversed and has
    // alpha 0.
    const Bytes gifBgra[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {7, 8, 9, 0}};
    Bytes gifIndices, gifExpected;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 2; ++x) {
            // (y + 3x) % 4 gives each row two different indices, and each column all four: row 0
            // is 0, 3, row 1 is 1, 0. The expected bytes are built in the same loop, so they
            // always match the indices.
            const int index = (y + 3 * x) % 4;
            gifIndices.push_back(static_cast<std::uint8_t>(index));
            gifExpected.insert(gifExpected.end(), gifBgra[index].begin(), gifBgra[index].end());
        }
    }
    cases.push_back({"GIF with transparency", "anim.gif",
                     [=](const std::string& p) {
                         return WriteGif(p, {2, 9, gifPalette, gifIndices, 3, false});
                     },
                     2, 9, gifExpected, 0});
    // The same palette and indices as the case above, so the expected pixels are shared. With 9
    // rows each of GIF's four interlace passes has rows: 0 and 8; 4; 2 and 6; the odd rows.
    cases.push_back({"GIF interlaced", "interlaced.gif",
                     [=](const std::string& p) {
                         return WriteGif(p, {2, 9, gifPalette, gifIndices, 3, true});
                     },
                     2, 9, gifExpected, 0});
    return cases;
}

std::vector<DecodeCase> TiffWebPAndBmpCases() {
    std::vector<DecodeCase> cases;
    cases.push_back({"TIFF RGB", "scan.tif",
                     [](const std::string& p) {
                         return WriteTiff(p, {kWidth, kHeight, 3, kRgb});
                     },
                     kWidth, kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    cases.push_back({"TIFF grey", "grey.tiff",
                     [](const std::string& p) {
                         return WriteTiff(p, {3, 2, 1, kGrey});
                     },
                     3, 2, GreyToBgra(kGrey), 0});
    // Straight alpha comes back as stored: colour under a nearly clear pixel
    // too, which premultiplying on the way would have lost.
    cases.push_back({"TIFF RGB + alpha", "alpha.tif",
                     [](const std::string& p) {
                         return WriteTiff(p, {kWidth, kHeight, 4, kRgba});
                     },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    // Pixel 0 has colour 200, 100, 50 under alpha 1; it must come back as BGRA 50, 100, 200, 1.
    const Bytes faint = {200, 100, 50, 1, 10, 20, 30, 255};
    cases.push_back({"TIFF RGB + alpha, nearly clear", "faint.tif",
                     [faint](const std::string& p) {
                         return WriteTiff(p, {2, 1, 4, faint});
                     },
                     2, 1, RgbaToBgra(faint), 0});
    // WriteWebP is handed BGRA already, unlike the RGBA the other makers take.
    cases.push_back({"WebP lossless with alpha", "picture.webp",
                     [](const std::string& p) { return WriteWebP(p, kWidth, kHeight, RgbaToBgra(kRgba)); }, kWidth,
                     kHeight, RgbaToBgra(kRgba), 0});
    cases.push_back(
        {"BMP 24-bit", "picture.bmp",
         [](const std::string& p) { return stbi_write_bmp(p.c_str(), kWidth, kHeight, 3, kRgb.data()) != 0; }, kWidth,
         kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    cases.push_back(
        {"BMP 32-bit with alpha", "alpha.bmp",
         [](const std::string& p) { return stbi_write_bmp(p.c_str(), kWidth, kHeight, 4, kRgba.data()) != 0; }, kWidth,
         kHeight, RgbaToBgra(kRgba), 0});
    return cases;
}

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases = PngCases();
    // Each list is copied into `more` and appended in order, so the cases run PNG first, then the
    // other depths, JPEG and GIF, then TIFF, WebP and BMP.
    for (auto more : {PngDepthCases(), JpegAndGifCases(), TiffWebPAndBmpCases()})
        cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// Within a session, as the front ends decode; there is nothing to start on
// this platform, so the session must start whatever else happens.
TEST(DecodeFile, EachFormatGivesStraightBgra) {
    const imaging::ImageSession session;
    ASSERT_EQ(session.StartStatus(), Status::Ok);
    TempFolder dir;
    // One folder for every case; the file names differ, so no case can decode a file another
    // wrote.
    for (const DecodeCase& c : DecodeCases()) {
        // Failures report the case's name.
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.fileName;
        ASSERT_TRUE(c.write(path));
        const ImagePtr image = Decode(path);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->LastStatus(), Status::Ok);
        EXPECT_EQ(image->Width(), c.width);
        EXPECT_EQ(image->Height(), c.height);
        // Compares the whole picture at once, with the case's tolerance.
        EXPECT_TRUE(Near(Pixels(*image), c.expectedBgra, c.tolerance));
    }
}

}  // namespace
