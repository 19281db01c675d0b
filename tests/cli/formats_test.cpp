// One table of real-world encodings, decoded by the image service of the
// tool under test (the Linux one natively, the Windows one through
// duoglint.exe under Wine) and compared with what an independent decoder shows: the pixels in
// tests/formats/expected, written by scripts/make-format-fixtures.py.
//
// The tool composes each picture as BRIGHT with a copy of it as DARK, at
// fade2 255, into the preview that viewers ignoring gamma show. That preview
// maps no colour, fade2 255 maps every byte to itself (c x 255 / 255, rounded)
// and alpha is copied, so output pixel (2x + 1, 2y) is the decoded pixel
// (x, y) of the picture, exactly as the service handed it to the composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;

namespace {

// How close a service must come to the independent decoder.
enum class Check {
    // Lossless samples of 8 bits or fewer: every byte, colour under alpha 0 included.
    Exact,
    // 16-bit samples brought to 8 bits (rounded, or the high byte kept) and
    // 5- or 6-bit samples widened to 8 (bit replication, or v x 255 / 31
    // rounded): the ways differ by one level at most.
    WithinOne,
    // Premultiplied (associated) alpha: the file holds only colour x alpha,
    // so at low alpha the straight colour is not defined to better than
    // 255 / alpha. What must agree is what each pixel adds to the scene,
    // colour x alpha / 255, and the alpha itself, within one level.
    Premultiplied,
    // Lossy at full colour resolution: IDCT rounding, within two levels; an
    // embedded profile converted by another colour engine, within four.
    LossyFull,
    ProfileConverted,
    // HDR from 10-bit samples, tone-mapped onto SDR: decoders give R'G'B' at
    // 16 bits (libavif) or rounded at the file's 10 (libheif). Near black,
    // where PQ is steepest and BT.2020 is mixed into sRGB, that alone moves a
    // channel by up to four levels (the fixture script prints it per file:
    // four for PQ, two for HLG, one for Display P3).
    ToneMappedPq,
    // Lossy with colour at half resolution (JPEG 4:2:0, lossy WebP, AVIF
    // 4:2:0). Decoders fill in the missing colour by different filters,
    // which on a small picture's sharp edges differ widely: libjpeg-turbo's
    // box and triangle filters differ on these fixtures by up to 66 levels,
    // 6.3 on average; libavif's bilinear and libheif's nearest by up to 57,
    // 3.9 on average. Every channel within 80 and the mean within 8 admits any of
    // them; a picture turned or mirrored the wrong way is 30 or more off on
    // average.
    LossyHalfColour,
};

struct FormatCase {
    const char* file;  // in tests/formats; the expected pixels are expected/<stem>.png
    Check check;
    // Empty when Wine's GDI+ decodes it as Windows' does; otherwise how it
    // differs. The check stays what Windows does; under Wine a mismatch on
    // such a row is reported, not failed.
    const char* wineDiffers = "";
    // Wine's decoder crashes on it, taking the tool with it: not run under Wine.
    bool wineCrashes = false;
};

// The Windows programs read these through WIC with the codecs Windows
// installs as extensions (HEIF, JPEG XL); Wine has none, so there they are
// refused with a message naming the format (cli_test.cpp checks it).
constexpr const char* kNoWineHeif = "Wine 8 has no WIC codec for HEIF; Windows with the HEIF extension reads it";
constexpr const char* kNoWineJxl = "Wine 8 has no WIC codec for JPEG XL; Windows with the JPEG XL extension reads it";

const FormatCase kFormatCases[] = {
    // PNG: every colour type at every depth, palettes with tRNS, Adam7.
    {"png-grey1.png", Check::Exact},
    {"png-grey2.png", Check::Exact},
    {"png-grey4.png", Check::Exact},
    {"png-grey8.png", Check::Exact},
    {"png-grey16.png", Check::WithinOne},
    {"png-grey8-trns.png", Check::Exact},
    {"png-grey-alpha8.png", Check::Exact},
    {"png-grey-alpha16.png", Check::WithinOne},
    {"png-rgb8.png", Check::Exact},
    {"png-rgb16.png", Check::WithinOne},
    {"png-rgb8-trns.png", Check::Exact},
    {"png-rgba8.png", Check::Exact},
    {"png-rgba16.png", Check::WithinOne},
    {"png-rgba8-adam7.png", Check::Exact},
    {"png-palette1.png", Check::Exact},
    {"png-palette2.png", Check::Exact},
    {"png-palette4.png", Check::Exact},
    {"png-palette8.png", Check::Exact},
    {"png-palette8-trns.png", Check::Exact},
    {"png-palette4-trns-adam7.png", Check::Exact},
    // Every EXIF orientation in an eXIf chunk.
    {"png-exif-orientation1.png", Check::Exact},
    {"png-exif-orientation2.png", Check::Exact},
    {"png-exif-orientation3.png", Check::Exact},
    {"png-exif-orientation4.png", Check::Exact},
    {"png-exif-orientation5.png", Check::Exact},
    {"png-exif-orientation6.png", Check::Exact},
    {"png-exif-orientation7.png", Check::Exact},
    {"png-exif-orientation8.png", Check::Exact},
    // JPEG as cameras, phones and editors write it.
    {"jpeg-baseline.jpg", Check::LossyHalfColour},
    {"jpeg-progressive.jpg", Check::LossyHalfColour},
    {"jpeg-444.jpg", Check::LossyFull},
    {"jpeg-grey.jpg", Check::LossyFull},
    {"jpeg-cmyk-adobe.jpg", Check::LossyFull},
    {"jpeg-ycck-adobe.jpg", Check::LossyHalfColour},
    // Wide-gamut ICC: converted by lcms2 in both services (GDI+'s own colour
    // management is off), so within the colour engines' rounding of each other.
    {"jpeg-icc.jpg", Check::ProfileConverted},
    {"jpeg-exif-orientation1.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation2.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation3.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation4.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation5.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation6.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation6-motorola.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation7.jpg", Check::LossyHalfColour},
    {"jpeg-exif-orientation8.jpg", Check::LossyHalfColour},
    // GIF with a transparent palette entry, plain and interlaced.
    {"gif-transparency.gif", Check::Exact},
    {"gif-transparency-interlaced.gif", Check::Exact},
    // BMP as Windows writes and reads it. Pixels that run-length deltas skip
    // are opaque black, as Windows shows them.
    {"bmp-1.bmp", Check::Exact},
    {"bmp-4.bmp", Check::Exact},
    {"bmp-8.bmp", Check::Exact},
    {"bmp-24.bmp", Check::Exact},
    {"bmp-24-top-down.bmp", Check::Exact},
    {"bmp-32-x8.bmp", Check::Exact},
    {"bmp-32-bitfields.bmp", Check::Exact},
    {"bmp-16-555.bmp", Check::WithinOne},
    {"bmp-16-565-bitfields.bmp", Check::WithinOne},
    {"bmp-rle8.bmp", Check::Exact},
    {"bmp-rle8-delta.bmp", Check::Exact},
    {"bmp-rle4.bmp", Check::Exact},
    {"bmp-rle4-delta.bmp", Check::Exact},
    {"bmp-os2-8.bmp", Check::Exact},
    {"bmp-os2-24.bmp", Check::Exact},
    // BMP as its definition reads, where decoders have gone wrong: rows where
    // the file header says, an OS/2 palette shorter than the bits allow, a
    // palette beside bit fields, bit fields with alpha, fields of odd widths
    // (a field of n bits means v x 255 / (2^n - 1)), the spare bit of 16-bit
    // rows (no alpha), default masks written out, fields at the top of a
    // 32-bit word, and version 5 profiles: an embedded one applied, a linked
    // one (a file on the machine that wrote it) not.
    {"bmp-class-offset-gap.bmp", Check::Exact},
    {"bmp-class-os2-short-palette.bmp", Check::Exact},
    {"bmp-class-16-bitfields-palette.bmp", Check::Exact},
    {"bmp-class-16-4444.bmp", Check::Exact},
    {"bmp-class-16-5551.bmp", Check::Exact},
    {"bmp-class-16-1924.bmp", Check::Exact},
    {"bmp-class-32-10-10-10-2.bmp", Check::Exact},
    {"bmp-class-32-alpha.bmp", Check::Exact},
    {"bmp-class-16-231.bmp", Check::Exact},
    {"bmp-class-16-3-10-3.bmp", Check::Exact},
    {"bmp-class-16-spare-bit.bmp", Check::Exact},
    {"bmp-class-16-bitfields-555.bmp", Check::Exact},
    {"bmp-class-32-bitfields-high.bmp", Check::Exact},
    {"bmp-class-v5-profile.bmp", Check::ProfileConverted},
    {"bmp-class-v5-linked-profile.bmp", Check::Exact},
    // TIFF as scanners and editors write it.
    {"tiff-none.tif", Check::Exact},
    {"tiff-lzw.tif", Check::Exact},
    {"tiff-deflate.tif", Check::Exact},
    {"tiff-grey-lzw.tif", Check::Exact},
    {"tiff-16-deflate.tif", Check::WithinOne},
    {"tiff-straight-alpha.tif", Check::Exact},
    {"tiff-grey-straight-alpha.tif", Check::Exact},
    {"tiff-16-straight-alpha.tif", Check::WithinOne},
    {"tiff-premultiplied-alpha.tif", Check::Premultiplied},
    {"tiff-16-premultiplied-alpha.tif", Check::Premultiplied,
     "Wine 8's TIFF decoder cannot read 16-bit associated alpha"},
    // Every orientation as a TIFF tag too, which Wine's GDI+ reports as Windows' does.
    {"tiff-orientation1.tif", Check::Exact},
    {"tiff-orientation2.tif", Check::Exact},
    {"tiff-orientation3.tif", Check::Exact},
    {"tiff-orientation4.tif", Check::Exact},
    {"tiff-orientation5.tif", Check::Exact},
    {"tiff-orientation6.tif", Check::Exact},
    {"tiff-orientation7.tif", Check::Exact},
    {"tiff-orientation8.tif", Check::Exact},
    // WebP: lossy and lossless, with and without alpha, every orientation.
    {"webp-lossy.webp", Check::LossyHalfColour},
    {"webp-lossy-alpha.webp", Check::LossyHalfColour},
    {"webp-lossless.webp", Check::Exact},
    {"webp-lossless-alpha.webp", Check::Exact},
    {"webp-exif-orientation1.webp", Check::Exact},
    {"webp-exif-orientation2.webp", Check::Exact},
    {"webp-exif-orientation3.webp", Check::Exact},
    {"webp-exif-orientation4.webp", Check::Exact},
    {"webp-exif-orientation5.webp", Check::Exact},
    {"webp-exif-orientation6.webp", Check::Exact},
    {"webp-exif-orientation7.webp", Check::Exact},
    {"webp-exif-orientation8.webp", Check::Exact},
    // AVIF as browsers and phones serve it (libavif on Linux, libheif over
    // dav1d on Windows): lossy 4:4:4 and 4:2:0, lossless, alpha straight and
    // premultiplied, 10-bit, an ICC profile, Display P3 and HDR (PQ and HLG,
    // tone-mapped onto SDR white) coded colour, every orientation as irot
    // and imir, alpha turned and mirrored with its picture, and a clean
    // aperture cut before the turn.
    {"avif-lossy.avif", Check::WithinOne},
    {"avif-lossy-420.avif", Check::LossyHalfColour},
    {"avif-lossless.avif", Check::Exact},
    {"avif-lossy-alpha.avif", Check::WithinOne},
    {"avif-premultiplied-alpha.avif", Check::Premultiplied},
    {"avif-10bit.avif", Check::WithinOne},
    {"avif-icc.avif", Check::ProfileConverted},
    {"avif-p3-10bit.avif", Check::WithinOne},
    {"avif-pq-10bit.avif", Check::ToneMappedPq},
    {"avif-hlg-10bit.avif", Check::LossyFull},
    {"avif-orientation1.avif", Check::Exact},
    {"avif-orientation2.avif", Check::Exact},
    {"avif-orientation3.avif", Check::Exact},
    {"avif-orientation4.avif", Check::Exact},
    {"avif-orientation5.avif", Check::Exact},
    {"avif-orientation6.avif", Check::Exact},
    {"avif-orientation7.avif", Check::Exact},
    {"avif-orientation8.avif", Check::Exact},
    {"avif-alpha-orientation2.avif", Check::Exact},
    {"avif-alpha-orientation5.avif", Check::Exact},
    {"avif-clap-orientation6.avif", Check::Exact},
    // HEIC as iPhones write it, 8- and 10-bit, with alpha, and turned or
    // mirrored by irot and imir (libheif applies them; nothing else may).
    {"heic-lossy.heic", Check::WithinOne, kNoWineHeif},
    {"heic-alpha.heic", Check::WithinOne, kNoWineHeif},
    {"heic-10bit.heic", Check::WithinOne, kNoWineHeif},
    {"heic-orientation2.heic", Check::WithinOne, kNoWineHeif},
    {"heic-orientation5.heic", Check::WithinOne, kNoWineHeif},
    {"heic-orientation6.heic", Check::WithinOne, kNoWineHeif},
    // JPEG XL: lossless at 8 and 16 bits and with alpha, lossy (XYB).
    {"jxl-lossless.jxl", Check::Exact, kNoWineJxl},
    {"jxl-lossless-alpha.jxl", Check::Exact, kNoWineJxl},
    {"jxl-16bit.jxl", Check::WithinOne, kNoWineJxl},
    {"jxl-lossy.jxl", Check::LossyFull, kNoWineJxl},
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string PixelText(const std::uint8_t* rgba) {
    return "RGBA " + std::to_string(rgba[0]) + " " + std::to_string(rgba[1]) + " " + std::to_string(rgba[2]) + " " +
           std::to_string(rgba[3]);
}

// Compares the decoded pixels with the expected ones under `check`; the
// failure says where and by how much, and what was decoded.
testing::AssertionResult Matches(const testsupport::RawImage& decoded, const testsupport::RawImage& expected,
                                 Check check) {
    if (decoded.width != expected.width || decoded.height != expected.height) {
        return testing::AssertionFailure() << "decoded " << decoded.width << "x" << decoded.height << ", expected "
                                           << expected.width << "x" << expected.height;
    }
    const int perChannel = check == Check::Exact              ? 0
                           : check == Check::WithinOne        ? 1
                           : check == Check::Premultiplied    ? 1
                           : check == Check::LossyFull        ? 2
                           : check == Check::ProfileConverted ? 4
                           : check == Check::ToneMappedPq     ? 4
                                                              : 80;
    const auto contribution = [](const std::uint8_t* rgba, int channel) {
        return (rgba[channel] * rgba[3] + 127) / 255;
    };
    long total = 0;
    int worst = -1;
    std::string worstText;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t* got = decoded.Pixel(x, y);
            const std::uint8_t* want = expected.Pixel(x, y);
            for (int c = 0; c < 4; ++c) {
                const bool colour = c < 3;
                const int difference = check == Check::Premultiplied && colour
                                           ? std::abs(contribution(got, c) - contribution(want, c))
                                           : std::abs(got[c] - want[c]);
                total += difference;
                if (difference > worst) {
                    worst = difference;
                    worstText = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") decoded " + PixelText(got) +
                                ", expected " + PixelText(want);
                }
            }
        }
    }
    const double mean = static_cast<double>(total) / (4.0 * expected.width * expected.height);
    const bool meanAllowed = check != Check::LossyHalfColour || mean <= 8.0;
    if (worst <= perChannel && meanAllowed) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "off by up to " << worst << " (allowed " << perChannel << "), " << mean
                                       << " on average; worst " << worstText;
}

struct Decoding {
    bool ran = false;
    std::string error;  // the tool's message when it failed
    testsupport::RawImage pixels;
};

// The picture as a tool's image service decodes it: the tool under test
// unless `tool` names another (a command ready for the shell).
Decoding DecodeThroughTheTool(const filecheck::TempDir& dir, const fs::path& picture,
                              const std::string& tool = tooltest::ToolCommand()) {
    const std::string extension = picture.extension().string();
    fs::copy_file(picture, dir / ("dark" + extension), fs::copy_options::overwrite_existing);
    fs::copy_file(picture, dir / ("bright" + extension), fs::copy_options::overwrite_existing);
    fs::remove(dir / "shown.png");
    const std::string command = "cd " + tooltest::ShellQuote(dir.path().string()) + " && " + tool + " -q dark" +
                                extension + " bright" + extension + " --fade2 255 --preview-ignored shown.png 2>" +
                                tooltest::ShellQuote(dir / "error.txt");
    Decoding decoding;
    decoding.ran = std::system(command.c_str()) == 0;
    if (!decoding.ran) {
        decoding.error = ReadText(dir / "error.txt");
        return decoding;
    }
    const testsupport::RawImage shown = testsupport::ReadPngRaw(dir / "shown.png");
    decoding.pixels.width = shown.width / 2;
    decoding.pixels.height = shown.height / 2;
    decoding.pixels.rgba.resize(static_cast<std::size_t>(decoding.pixels.width) * decoding.pixels.height * 4);
    for (int y = 0; y < decoding.pixels.height; ++y) {
        for (int x = 0; x < decoding.pixels.width; ++x) {
            std::copy_n(
                shown.Pixel(2 * x + 1, 2 * y), 4,
                decoding.pixels.rgba.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * decoding.pixels.width + x));
        }
    }
    decoding.pixels.ok = shown.ok;
    return decoding;
}

TEST(FormatTable, EveryEncodingDecodesAsAnIndependentDecoderShowsIt) {
    const fs::path fixtures = DUOGLINT_FORMATS_DIR;
    const bool underWine = tooltest::UnderWine();
    filecheck::TempDir dir;
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.file);
        if (underWine && c.wineCrashes) {
            std::printf("not run under Wine: %s (%s)\n", c.file, c.wineDiffers);
            continue;
        }
        const fs::path picture = fixtures / c.file;
        const testsupport::RawImage expected =
            testsupport::ReadPngRaw(fixtures / "expected" / (fs::path(c.file).stem().string() + ".png"));
        ASSERT_TRUE(expected.ok) << "no expected pixels for " << c.file;
        const Decoding decoding = DecodeThroughTheTool(dir, picture);
        const testing::AssertionResult matches = decoding.ran
                                                     ? Matches(decoding.pixels, expected, c.check)
                                                     : testing::AssertionFailure() << "not decoded: " << decoding.error;
        if (underWine && *c.wineDiffers != '\0') {
            // What Windows does is the check; Wine is known to fall short of it here.
            std::printf("%s under Wine: %s (%s)\n", c.file, matches ? "matches Windows now" : "differs as known",
                        matches ? c.wineDiffers : matches.message());
            continue;
        }
        EXPECT_TRUE(matches);
    }
}

// Both programs read BMP with the same reader of ours, so a Windows build
// of the tool shows every BMP of the table with exactly this build's pixels.
TEST(FormatTable, EveryBmpHasTheSamePixelsInEveryBuild) {
    if (tooltest::ToolTree() == "native") GTEST_SKIP() << "compares a Windows build of the tool with this one";
    const fs::path fixtures = DUOGLINT_FORMATS_DIR;
    filecheck::TempDir dir;
    for (const FormatCase& c : kFormatCases) {
        if (fs::path(c.file).extension() != ".bmp") continue;
        SCOPED_TRACE(c.file);
        const Decoding tool = DecodeThroughTheTool(dir, fixtures / c.file);
        const Decoding native = DecodeThroughTheTool(dir, fixtures / c.file, tooltest::ShellQuote(DUOGLINT_CLI));
        ASSERT_TRUE(tool.ran && native.ran) << tool.error << native.error;
        EXPECT_TRUE(Matches(tool.pixels, native.pixels, Check::Exact));
    }
}

}  // namespace
