/*
 * Exercises the imaging library's decoding, colour management and image objects from the outside.
 * Each case writes a real file with that format's own encoder (libpng, libjpeg, giflib, libtiff,
 * libwebp or the stb BMP writer), decodes it through imaging::DecodeFile, and compares the pixels,
 * read under a Read lock, with straight BGRA bytes built by small channel helpers. Failure cases
 * write damaged or size-claiming files, often by editing the bytes of a good one, and expect a
 * specific Status and an empty image. Colour cases embed a profile built with lcms2 in four
 * formats and compare DecodeFile's conversion with lcms2's own. The last tests cover the order of
 * Lock and Unlock calls and the limits of CreateBlankImage.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "framework/strings.h"
#include "imaging/image_services.h"

// Declared directly here. It returns nonzero on success; comp 3 writes a 24-bit file and comp 4 a
// 32-bit one with alpha, as the BMP cases use it.
extern "C" int stbi_write_bmp(const char* filename, int w, int h, int comp, const void* data);

using imaging::ColorManagement;
using imaging::ImagePtr;
using imaging::LockMode;
using imaging::PixelView;
using imaging::Status;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// ------------------------------------------------------------ fixture files

class TempDir {
public:
    // mkdtemp replaces the six X's in place and creates the folder. If it fails, path_ stays empty
    // and the destructor removes nothing.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "imaging_test_XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Reads the whole file; a missing file gives an empty vector.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    // trunc makes the file hold exactly these bytes, shorter than before if need be.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Brace initialisers across the tests fill width, height, colour type, bit depth and rows, in that
// order. Palette, transparency and profile are set afterwards when wanted, and an empty one is not
// written.
struct PngFixture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    // Each row takes png_get_rowbytes bytes, so low depths pack several pixels into one byte:
    // three 2-bit pixels fill a byte, with its last two bits as padding.
    Bytes rows;  // packed as stored in the file, 16-bit samples big-endian
    std::vector<png_color> palette;
    Bytes transparency;
    Bytes iccProfile;
    bool interlaced = false;
};

// Returns false when the file cannot be opened, when libpng reports an error, or when closing
// fails.
bool WritePng(const std::string& path, const PngFixture& fixture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this branch runs after any failing libpng
    // call below and frees what was made before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty()) png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.transparency.empty()) {
        png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()), nullptr);
    }
    if (!fixture.iccProfile.empty()) {
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, fixture.iccProfile.data(),
                     static_cast<png_uint_32>(fixture.iccProfile.size()));
    }
    png_write_info(png, info);
    // The number of bytes per row for this header. Row y starts at y times that in fixture.rows,
    // which must therefore hold height * rowBytes bytes.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    for (int y = 0; y < fixture.height; ++y) rows.push_back(const_cast<png_bytep>(fixture.rows.data() + y * rowBytes));
    // With interlacing on, png_write_image makes the Adam7 passes itself, so the rows are always
    // given in picture order.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

struct JpegFixture {
    int width = 0;
    int height = 0;
    int components = 3;  // 1 grey, 3 RGB
    // Samples interleaved per pixel, width * components bytes per row, with rows from top to
    // bottom.
    Bytes samples;
    Bytes iccProfile;
};

bool WriteJpeg(const std::string& path, const JpegFixture& fixture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    // With the default handler, a fatal libjpeg error ends the process instead of returning here,
    // so false only reports a file that could not be opened or closed.
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file);
    compress.image_width = static_cast<JDIMENSION>(fixture.width);
    compress.image_height = static_cast<JDIMENSION>(fixture.height);
    compress.input_components = fixture.components;
    // Set before jpeg_set_defaults, which chooses its settings from the input colour space.
    compress.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&compress);
    // TRUE forces baseline tables, so the frame header is the SOF0 marker that JpegClaiming
    // searches for.
    jpeg_set_quality(&compress, 100, TRUE);
    // jpeg_set_defaults samples the first component 2 x 2 for colour input; 1 x 1 keeps every
    // component at full resolution, so the flat halves come back within a few levels.
    compress.comp_info[0].h_samp_factor = 1;  // no chroma subsampling
    compress.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&compress, TRUE);
    // Written after jpeg_start_compress and before the first scanline, where libjpeg accepts extra
    // markers. A profile too large for one marker is split over several.
    if (!fixture.iccProfile.empty()) {
        jpeg_write_icc_profile(&compress, fixture.iccProfile.data(), static_cast<unsigned>(fixture.iccProfile.size()));
    }
    while (compress.next_scanline < compress.image_height) {
        // Row next_scanline starts at width * components bytes per earlier row into samples.
        auto* row = const_cast<JSAMPLE*>(fixture.samples.data() +
                                         compress.next_scanline * static_cast<std::size_t>(fixture.width * fixture.components));
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    return std::fclose(file) == 0;
}

// indices holds one palette index per pixel, row by row; NO_TRANSPARENT_COLOR means no
// transparency block is written.
struct GifFixture {
    int width = 0;
    int height = 0;
    std::vector<GifColorType> palette;  // a power of two long
    Bytes indices;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
};

// Writes a single image covering the whole screen, adding a graphics control block only when a
// transparent index is set. ok collects every step's result, so the file is closed even after a
// failure.
bool WriteGif(const std::string& path, const GifFixture& fixture) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    // true selects the GIF89a header, which the extension block needs.
    EGifSetGifVersion(gif, true);
    ColorMapObject* colors = GifMakeMapObject(static_cast<int>(fixture.palette.size()), fixture.palette.data());
    // Colour resolution 8 and background index 0, with the fixture's palette as the global colour
    // map.
    bool ok = EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, 0, colors) == GIF_OK;
    if (fixture.transparentIndex != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{};
        control.TransparentColor = fixture.transparentIndex;
        GifByteType extension[4];
        // Packs the control block into its 4 extension bytes; the returned length is what goes
        // into the file.
        const std::size_t length = EGifGCBToExtension(&control, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, fixture.width, fixture.height, fixture.interlaced, nullptr) == GIF_OK;
    // giflib writes lines in the order given; interlaced files want them pass by pass.
    std::vector<int> order;
    if (fixture.interlaced) {
        // For 9 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7.
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < fixture.height; y += steps[pass]) order.push_back(y);
        }
    } else {
        for (int y = 0; y < fixture.height; ++y) order.push_back(y);
    }
    for (int y : order) {
        auto* line = const_cast<GifPixelType*>(fixture.indices.data() + y * fixture.width);
        ok = ok && EGifPutLine(gif, line, fixture.width) == GIF_OK;
    }
    GifFreeMapObject(colors);
    // The file is closed whatever happened before; success needs both the close and every earlier
    // step.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

struct TiffFixture {
    int width = 0;
    int height = 0;
    int samplesPerPixel = 3;  // 1 grey, 3 RGB, 4 RGB + unassociated alpha
    // Samples interleaved per pixel, width * samplesPerPixel bytes per row.
    Bytes samples;
    Bytes iccProfile;
};

// Writes contiguous 8-bit samples line by line. One sample is tagged as min-is-black grey and more
// as RGB; a fourth sample is marked as unassociated, that is straight, alpha.
bool WriteTiff(const std::string& path, const TiffFixture& fixture) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, fixture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, fixture.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, fixture.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, fixture.samplesPerPixel == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (fixture.samplesPerPixel == 4) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!fixture.iccProfile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(fixture.iccProfile.size()), fixture.iccProfile.data());
    }
    bool ok = true;
    const std::size_t rowBytes = static_cast<std::size_t>(fixture.width * fixture.samplesPerPixel);
    for (int y = 0; y < fixture.height; ++y) {
        // TIFFWriteScanline returns 1 on success. After a failure the remaining lines are skipped,
        // but TIFFClose still runs.
        ok = ok && TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(fixture.samples.data() + y * rowBytes), y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// Lossless, from straight BGRA.
bool WriteWebP(const std::string& path, int width, int height, const Bytes& bgra, const Bytes& iccProfile = {}) {
    std::uint8_t* encoded = nullptr;
    // A size of 0 means failure. The stride is width * 4, and on success the encoder's buffer is
    // copied and then released with WebPFree.
    const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &encoded);
    if (size == 0) return false;
    Bytes file(encoded, encoded + size);
    WebPFree(encoded);
    if (!iccProfile.empty()) {
        const WebPData image{file.data(), file.size()};
        // The 1 makes the mux copy the data it is given, and the ICCP chunk is added the same way;
        // WebPMuxAssemble then builds a new file with the profile in it.
        WebPMux* mux = WebPMuxCreate(&image, 1);
        const WebPData profile{iccProfile.data(), iccProfile.size()};
        WebPData assembled{};
        const bool ok = mux && WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK &&
                        WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
        // Deleted before ok is checked, so the mux is freed on both paths; a null mux also makes
        // ok false.
        WebPMuxDelete(mux);
        if (!ok) return false;
        file.assign(assembled.bytes, assembled.bytes + assembled.size);
        // Frees the assembled buffer once it has been copied into file.
        WebPDataClear(&assembled);
    }
    WriteBytes(path, file);
    return true;
}

// ------------------------------------------------------------ pixel helpers

// The test picture: 3 x 2, straight RGBA, every channel distinct.
constexpr int kWidth = 3, kHeight = 2;
// Two pixels have alphas of 128 and 64, so a decoder that premultiplied or dropped alpha would
// change the result.
const Bytes kRgba = {
    255, 0,   0,   255, /**/ 0,   255, 0,   128, /**/ 0,   0,   255, 255,  //
    10,  20,  30,  255, /**/ 200, 150, 100, 64,  /**/ 255, 255, 255, 255,
};

// Picks the listed channels, in order, from each 4-byte pixel. {0, 1, 2} turns RGBA into RGB and
// {2, 1, 0, 3} turns it into BGRA, so 255, 0, 0, 255 becomes 0, 0, 255, 255.
Bytes Channels(const Bytes& rgba, std::initializer_list<int> picks) {
    Bytes out;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (int c : picks) out.push_back(rgba[i + static_cast<std::size_t>(c)]);
    }
    return out;
}

Bytes RgbaToBgra(const Bytes& rgba) { return Channels(rgba, {2, 1, 0, 3}); }

// Forces every fourth byte to 255, giving the expected pixels for formats stored without alpha.
Bytes Opaque(Bytes bgra) {
    for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
    return bgra;
}

// Spreads each grey value over blue, green and red, taking alpha from the list when one is given
// and 255 otherwise: grey 37 gives 37, 37, 37, 255. A non-empty alpha list must be as long as
// grey.
Bytes GreyToBgra(const Bytes& grey, const Bytes& alpha = {}) {
    Bytes out;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        out.insert(out.end(), {grey[i], grey[i], grey[i], alpha.empty() ? std::uint8_t{255} : alpha[i]});
    }
    return out;
}

// Copies width * 4 bytes from each row through Row, so any padding in the stride is left out. A
// refused lock gives an empty vector, and the lock is released before returning.
Bytes Pixels(imaging::Image& image) {
    PixelView view;
    if (image.Lock(LockMode::Read, &view) != Status::Ok) return {};
    Bytes out;
    for (int y = 0; y < view.height; ++y) out.insert(out.end(), view.Row(y), view.Row(y) + 4 * view.width);
    image.Unlock();
    return out;
}

::testing::AssertionResult Near(const Bytes& actual, const Bytes& expected, int tolerance) {
    // Sizes are compared first, so a missing picture or a wrong size is reported as such.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The bytes are promoted to int, so 0 - 255 gives -255 rather than wrapping; the first
        // byte beyond tolerance ends the check.
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << ") is " << int{actual[i]}
                   << ", expected " << int{expected[i]} << " +- " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

// Off by default, so the tests get the stored samples unless they ask for conversion.
ImagePtr Decode(const std::string& path, ColorManagement management = ColorManagement::Off) {
    return imaging::DecodeFile(plinth::misc::FromUtf8(path), management);
}

// Two flat 8 x 8 halves, so that JPEG's blocks reproduce them closely.
constexpr int kJpegWidth = 16, kJpegHeight = 8;
// Uses left for columns 0 to 7 and right for columns 8 to 15 on each of the 8 rows. Each argument
// is one pixel of any channel count, so {30} builds grey samples and {90, 40, 200, 255} builds
// BGRA.
Bytes TwoHalves(const Bytes& left, const Bytes& right) {
    Bytes out;
    for (int y = 0; y < kJpegHeight; ++y) {
        for (int x = 0; x < kJpegWidth; ++x) out.insert(out.end(), x < 8 ? left.begin() : right.begin(), x < 8 ? left.end() : right.end());
    }
    return out;
}

// ------------------------------------------------------------ decoding

struct DecodeCase {
    const char* name;
    const char* fileName;  // the extension is deliberately not always the format's
    std::function<bool(const std::string&)> write;
    int width;
    int height;
    Bytes expectedBgra;
    // The largest allowed difference per byte, 0 for lossless formats.
    int tolerance;
};

// Covers every format the decoder takes, in its usual variants, with the BGRA each must produce.
// Formats that store colour only expect kRgba's colours with alpha forced to 255.
std::vector<DecodeCase> DecodeCases() {
    const Bytes rgb = Channels(kRgba, {0, 1, 2});
    const Bytes grey = {0, 37, 128, 200, 254, 255};
    const Bytes greyAlpha = {255, 0, 128, 64, 1, 254};
    std::vector<DecodeCase> cases;
    cases.push_back({"PNG RGBA", "rgba.png",
                     [](const std::string& p) { return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, kRgba}); },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    // The file's content, not its extension, decides the format; the same holds for the case with
    // no extension.
    cases.push_back({"PNG named .jpg is still a PNG", "really-a-png.jpg",
                     [](const std::string& p) { return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, kRgba}); },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    cases.push_back({"PNG without extension", "noextension",
                     [](const std::string& p) { return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGBA, 8, kRgba}); },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    cases.push_back({"PNG RGB gets opaque alpha", "rgb.png",
                     [rgb](const std::string& p) { return WritePng(p, {kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, rgb}); },
                     kWidth, kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    // Same as the plain RGB case but Adam7 interlaced; the decoded rows must match exactly.
    cases.push_back({"PNG RGB Adam7 interlaced", "interlaced.png",
                     [rgb](const std::string& p) {
                         PngFixture f{kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, rgb};
                         f.interlaced = true;
                         return WritePng(p, f);
                     },
                     kWidth, kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    cases.push_back({"PNG grey", "grey.png",
                     [grey](const std::string& p) { return WritePng(p, {3, 2, PNG_COLOR_TYPE_GRAY, 8, grey}); }, 3, 2,
                     GreyToBgra(grey), 0});
    // 2-bit grey levels 0..3 stand for 0, 85, 170, 255; row 1 is 3, 0, 2.
    cases.push_back({"PNG 2-bit grey", "grey2.png",
                     [](const std::string& p) {
                         // Row 0's byte 0b00011000 reads as 00, 01, 10, giving 0, 85, 170; the
                         // final two bits pad the byte.
                         return WritePng(p, {3, 2, PNG_COLOR_TYPE_GRAY, 2, {0b00011000, 0b11001000}});
                     },
                     3, 2, GreyToBgra({0, 85, 170, 255, 0, 170}), 0});
    cases.push_back({"PNG grey + alpha", "greyalpha.png",
                     [grey, greyAlpha](const std::string& p) {
                         Bytes interleaved;
                         for (std::size_t i = 0; i < grey.size(); ++i) interleaved.insert(interleaved.end(), {grey[i], greyAlpha[i]});
                         return WritePng(p, {3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, interleaved});
                     },
                     3, 2, GreyToBgra(grey, greyAlpha), 0});
    // Palette entries past the end of tRNS are opaque.
    cases.push_back({"PNG palette with tRNS", "palette.png",
                     [](const std::string& p) {
                         // Index 0 is red with alpha 0, so BGRA 0, 0, 255, 0. Index 1 is green 128
                         // with alpha 100. Index 2 has no tRNS entry and comes out as 3, 2, 1,
                         // 255.
                         PngFixture f{3, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 2, 1, 0}};
                         f.palette = {{255, 0, 0}, {0, 128, 0}, {1, 2, 3}};
                         f.transparency = {0, 100};
                         return WritePng(p, f);
                     },
                     3, 2,
                     {0, 0, 255, 0, 0, 128, 0, 100, 3, 2, 1, 255, 3, 2, 1, 255, 0, 128, 0, 100, 0, 0, 255, 0}, 0});
    // 16 bits to the nearest 8-bit value (v / 257 rounded, not the high byte):
    // 0x12FF -> 18.92 -> 19, 0x7F00 -> 126.51 -> 127, 0x8080 -> 128 exactly,
    // 0xABCD -> 171.13 -> 171, 0x30FF -> 48.81 -> 49.
    cases.push_back({"PNG 16-bit RGBA", "rgba16.png",
                     [](const std::string& p) {
                         // Pixel 0 is R 0x12FF, G 0x7F00, B 0x8080, A 0xFFFF, giving BGRA 128,
                         // 127, 19, 255. Pixel 1 is R 0, G 0xABCD, B 0xFFFF, A 0x7F00, giving 255,
                         // 171, 0, 127.
                         return WritePng(p, {2, 1, PNG_COLOR_TYPE_RGBA, 16,
                                             {0x12, 0xFF, 0x7F, 0x00, 0x80, 0x80, 0xFF, 0xFF,  //
                                              0x00, 0x00, 0xAB, 0xCD, 0xFF, 0xFF, 0x7F, 0x00}});
                     },
                     2, 1, {128, 127, 19, 255, 255, 171, 0, 127}, 0});
    cases.push_back({"PNG 16-bit grey", "grey16.png",
                     [](const std::string& p) { return WritePng(p, {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD, 0x30, 0xFF}}); },
                     2, 1, GreyToBgra({171, 49}), 0});
    // JPEG is lossy, so 4 levels of slack are allowed; the expected halves are the same colours in
    // BGRA order, opaque.
    cases.push_back({"JPEG RGB", "photo.jpeg",
                     [](const std::string& p) {
                         return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, TwoHalves({200, 40, 90}, {20, 180, 240})});
                     },
                     kJpegWidth, kJpegHeight, TwoHalves({90, 40, 200, 255}, {240, 180, 20, 255}), 4});
    cases.push_back({"JPEG grey named .png", "grey-jpeg.png",
                     [](const std::string& p) { return WriteJpeg(p, {kJpegWidth, kJpegHeight, 1, TwoHalves({30}, {220})}); },
                     kJpegWidth, kJpegHeight, TwoHalves({30, 30, 30, 255}, {220, 220, 220, 255}), 2});
    // Index 3 is transparent: its colour stays, its alpha is 0.
    const std::vector<GifColorType> gifPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    const Bytes gifBgra[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {7, 8, 9, 0}};
    Bytes gifIndices, gifExpected;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 2; ++x) {
            // (y + 3x) % 4 puts every index, the transparent 3 included, into both columns, and
            // differs between any two neighbours, so a line decoded into the wrong row shows up.
            const int index = (y + 3 * x) % 4;
            gifIndices.push_back(static_cast<std::uint8_t>(index));
            gifExpected.insert(gifExpected.end(), gifBgra[index].begin(), gifBgra[index].end());
        }
    }
    cases.push_back({"GIF with transparency", "anim.gif",
                     [=](const std::string& p) { return WriteGif(p, {2, 9, gifPalette, gifIndices, 3, false}); }, 2, 9,
                     gifExpected, 0});
    // The same indices written pass by pass must decode to the same picture as the plain file.
    cases.push_back({"GIF interlaced", "interlaced.gif",
                     [=](const std::string& p) { return WriteGif(p, {2, 9, gifPalette, gifIndices, 3, true}); }, 2, 9,
                     gifExpected, 0});
    cases.push_back({"TIFF RGB", "scan.tif",
                     [rgb](const std::string& p) { return WriteTiff(p, {kWidth, kHeight, 3, rgb}); }, kWidth, kHeight,
                     Opaque(RgbaToBgra(kRgba)), 0});
    cases.push_back({"TIFF grey", "grey.tiff", [grey](const std::string& p) { return WriteTiff(p, {3, 2, 1, grey}); }, 3, 2,
                     GreyToBgra(grey), 0});
    // libtiff premultiplies on reading; undoing it may be off by a little.
    cases.push_back({"TIFF RGB + alpha", "alpha.tif",
                     [](const std::string& p) { return WriteTiff(p, {kWidth, kHeight, 4, kRgba}); }, kWidth, kHeight,
                     RgbaToBgra(kRgba), 2});
    cases.push_back({"WebP lossless with alpha", "picture.webp",
                     [](const std::string& p) { return WriteWebP(p, kWidth, kHeight, RgbaToBgra(kRgba)); }, kWidth, kHeight,
                     RgbaToBgra(kRgba), 0});
    // 24-bit BMP has no alpha, so every pixel must come back opaque; the 32-bit case below must
    // keep kRgba's alphas exactly.
    cases.push_back({"BMP 24-bit", "picture.bmp",
                     [rgb](const std::string& p) { return stbi_write_bmp(p.c_str(), kWidth, kHeight, 3, rgb.data()) != 0; },
                     kWidth, kHeight, Opaque(RgbaToBgra(kRgba)), 0});
    cases.push_back({"BMP 32-bit with alpha", "alpha.bmp",
                     [](const std::string& p) { return stbi_write_bmp(p.c_str(), kWidth, kHeight, 4, kRgba.data()) != 0; },
                     kWidth, kHeight, RgbaToBgra(kRgba), 0});
    return cases;
}

// Every case writes its own file in one shared folder and must decode with Ok, its stated size,
// and bytes within its tolerance.
TEST(DecodeFile, EachFormatGivesStraightBgra) {
    TempDir dir;
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.fileName);
        ASSERT_TRUE(c.write(path));
        const ImagePtr image = Decode(path);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->LastStatus(), Status::Ok);
        EXPECT_EQ(image->Width(), c.width);
        EXPECT_EQ(image->Height(), c.height);
        EXPECT_TRUE(Near(Pixels(*image), c.expectedBgra, c.tolerance));
    }
}

// ------------------------------------------------------------ failures

void PutBigEndian32(Bytes* bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
// Least significant byte first, size bytes long, as BMP, GIF and little-endian TIFF store numbers.
void PutLittleEndian(Bytes* bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A PNG whose header claims width x height over a tiny, valid 1 x 1 stream.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
    // The fixed 8-byte signature that every PNG starts with.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Appends one chunk: a 4-byte big-endian data length, the type and data, then a CRC-32 over
    // type and data, so the claimed header still passes the checksum.
    auto chunk = [&png](const char* type, const Bytes& data) {
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        Bytes length(4), crc(4);
        PutBigEndian32(&length, 0, static_cast<std::uint32_t>(data.size()));
        PutBigEndian32(&crc, 0, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
        png.insert(png.end(), length.begin(), length.end());
        png.insert(png.end(), body.begin(), body.end());
        png.insert(png.end(), crc.begin(), crc.end());
    };
    // Bytes 10 to 12, the compression, filter and interlace methods, stay 0.
    Bytes header(13);
    PutBigEndian32(&header, 0, width);
    PutBigEndian32(&header, 4, height);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    chunk("IHDR", header);
    const Bytes row = {0, 1, 2, 3, 4};  // filter byte, one pixel
    // 64 bytes is ample for deflating 5 bytes; compress sets size to the actual length, and the
    // vector is cut down to it.
    Bytes compressed(64);
    uLongf size = compressed.size();
    compress(compressed.data(), &size, row.data(), row.size());
    compressed.resize(size);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

using FileMaker = std::function<bool(const std::string&)>;

// The captured copy is written each time the maker runs, and the maker always reports success.
FileMaker Contents(Bytes bytes) {
    return [bytes](const std::string& p) {
        WriteBytes(p, bytes);
        return true;
    };
}

// Writes with `write`, then hands the bytes to `edit`.
FileMaker Edited(FileMaker write, std::function<bool(Bytes*)> edit) {
    return [write, edit](const std::string& p) {
        // A failed write or a refused edit makes the maker report failure; the edited bytes are
        // written back only after both succeed.
        if (!write(p)) return false;
        Bytes bytes = ReadBytes(p);
        if (!edit(&bytes)) return false;
        WriteBytes(p, bytes);
        return true;
    };
}

// Keeps the first two thirds, rounding down: 300 bytes become 200.
bool Truncate(Bytes* bytes) {
    bytes->resize(bytes->size() * 2 / 3);
    return true;
}

// A 16 x 8 baseline JPEG made of two flat halves.
FileMaker SmallJpeg() {
    return [](const std::string& p) { return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, TwoHalves({1, 2, 3}, {4, 5, 6})}); };
}

// A larger PNG, so that cutting it leaves the header whole but not the pixels.
FileMaker NoisyPng() {
    // A linear congruential sequence, keeping the top byte of each new state, gives 16384 bytes of
    // noise that deflate barely shrinks.
    return [](const std::string& p) {
        Bytes noise(64 * 64 * 4);
        std::uint32_t state = 12345;
        for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
        return WritePng(p, {64, 64, PNG_COLOR_TYPE_RGBA, 8, noise});
    };
}

// A small JPEG whose frame header claims side x side.
FileMaker JpegClaiming(std::uint16_t side) {
    return Edited(SmallJpeg(), [side](Bytes* b) {
        // SOF0: FF C0, length (2), precision (1), height (2), width (2)
        for (std::size_t i = 0; i + 9 < b->size(); ++i) {
            if ((*b)[i] == 0xFF && (*b)[i + 1] == 0xC0) {
                (*b)[i + 5] = (*b)[i + 7] = static_cast<std::uint8_t>(side >> 8);
                (*b)[i + 6] = (*b)[i + 8] = static_cast<std::uint8_t>(side & 0xFF);
                return true;
            }
        }
        // If no SOF0 is found the maker fails, which the test's ASSERT reports.
        return false;
    });
}

// A 3 x 2 24-bit BMP whose header claims width x height.
FileMaker BmpClaiming(std::uint32_t width, std::uint32_t height) {
    // BMP's 14-byte file header is followed by the info header, whose width and height sit at file
    // offsets 18 and 22 as 32-bit little-endian numbers. Only these change, so the pixel data is
    // still that of a 3 x 2 picture.
    return Edited([](const std::string& p) { return stbi_write_bmp(p.c_str(), kWidth, kHeight, 3, kRgba.data()) != 0; },
                  [width, height](Bytes* b) {
                      PutLittleEndian(b, 18, width, 4);
                      PutLittleEndian(b, 22, height, 4);
                      return true;
                  });
}

// One file that DecodeFile must refuse with the given status.
struct FailureCase {
    const char* name;
    FileMaker write;  // null: no file at all
    Status expected;
};

std::vector<FailureCase> FailureCases() {
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    // A 2 x 2 picture with a two-colour palette, a power of two, and no transparency.
    const GifFixture gif{2, 2, {{1, 2, 3}, {4, 5, 6}}, {0, 1, 1, 0}};
    // Byte 20 is the first byte of IHDR's height, after the 8 signature, 4 length, 4 type and 4
    // width bytes, so flipping it leaves the CRC stale. In the GIF screen edit, offsets 6 and 8
    // hold the logical screen's width and height as 16-bit little-endian numbers, so one 4-byte
    // write of 0xFFFFFFFF sets both to 65535.
    return {
        {"missing file", nullptr, Status::FileNotFound},
        {"text file", Contents(text), Status::UnknownImageFormat},
        {"empty file", Contents({}), Status::UnknownImageFormat},
        {"PNG signature then garbage", Contents({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'x', 'y', 'z', 'z', 'y', 'x', 0, 0, 0, 0}),
         Status::UnknownImageFormat},
        {"PNG with a damaged IHDR", Edited(Contents(PngClaiming(1, 1)), [](Bytes* b) { (*b)[20] ^= 0xff; return true; }),
         Status::UnknownImageFormat},
        {"truncated PNG", Edited(NoisyPng(), Truncate), Status::GenericError},
        {"truncated JPEG", Edited(SmallJpeg(), Truncate), Status::GenericError},
        {"truncated GIF", Edited([gif](const std::string& p) { return WriteGif(p, gif); },
                                 [](Bytes* b) { b->resize(b->size() - 6); return true; }),
         Status::GenericError},
        {"truncated WebP", Edited([](const std::string& p) { return WriteWebP(p, kWidth, kHeight, RgbaToBgra(kRgba)); },
                                  Truncate),
         Status::GenericError},
        // Headers that claim more than we take: refused before any pixel memory.
        {"PNG 2,000,000 x 1", Contents(PngClaiming(2000000, 1)), Status::InvalidParameter},
        {"PNG 60000 x 60000", Contents(PngClaiming(60000, 60000)), Status::OutOfMemory},
        {"JPEG 60000 x 60000", JpegClaiming(60000), Status::OutOfMemory},
        {"GIF screen 65535 x 65535", Edited([gif](const std::string& p) { return WriteGif(p, gif); },
                                            [](Bytes* b) { PutLittleEndian(b, 6, 0xFFFFFFFF, 4); return true; }),
         Status::OutOfMemory},
        {"BMP 2,000,000 x 1", BmpClaiming(2000000, 1), Status::InvalidParameter},
        // Sizes we accept, over a few bytes of data: the missing data is noticed
        // before the whole claimed image is produced.
        {"JPEG 20000 x 20000 over 16 x 8 of data", JpegClaiming(20000), Status::GenericError},
        {"BMP 20000 x 20000 without its rows", BmpClaiming(20000, 20000), Status::GenericError},
        {"TIFF 60000 x 60000",
         Edited([](const std::string& p) { return WriteTiff(p, {1, 1, 1, {7}}); },
                [](Bytes* b) {
                    // Little-endian classic TIFF: first directory's offset at 4, then
                    // a count and 12-byte entries of tag, type, count, value.
                    std::uint32_t ifd = 0;
                    // The first directory's offset, taken from bytes 4 to 7.
                    std::memcpy(&ifd, b->data() + 4, 4);
                    // The entry count, stored as 16-bit little-endian at the start of the
                    // directory.
                    const int entries = (*b)[ifd] | (*b)[ifd + 1] << 8;
                    for (int i = 0; i < entries; ++i) {
                        const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
                        const int tag = (*b)[entry] | (*b)[entry + 1] << 8;
                        const int type = (*b)[entry + 2] | (*b)[entry + 3] << 8;
                        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
                            // The value field starts 8 bytes into the entry. A SHORT tag takes 2
                            // bytes and any other type 4, so the field reads as 60000 either way.
                            PutLittleEndian(b, entry + 8, 60000, type == TIFF_SHORT ? 2 : 4);
                        }
                    }
                    return true;
                }),
         Status::OutOfMemory},
    };
}

// Each file is named caseN.png whatever it holds, so only its content counts, and decoding runs
// with colour management on. A failure must still give an image object, carrying the status, a 0 x
// 0 size and a refused Lock.
TEST(DecodeFile, BadFilesGiveAStatusAndNoPixels) {
    TempDir dir;
    int index = 0;
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("case" + std::to_string(index++) + ".png");
        // The missing-file case has no maker and writes nothing.
        if (c.write) {
            ASSERT_TRUE(c.write(path));
        }
        const ImagePtr image = Decode(path, ColorManagement::On);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->LastStatus(), c.expected);
        EXPECT_EQ(image->Width(), 0);
        EXPECT_EQ(image->Height(), 0);
        PixelView view;
        EXPECT_NE(image->Lock(LockMode::Read, &view), Status::Ok);
    }
}

// ------------------------------------------------------------ colour management

// An RGB profile with sRGB's primaries and white but linear tone curves, so
// converting it to sRGB applies just the sRGB encoding to each channel.
Bytes LinearSrgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    // Called first with no buffer to learn the size, then again to fill the buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The sRGB encoding of a linear 8-bit value, to the nearest 8-bit value.
int SrgbFromLinear(int value) {
    const double linear = value / 255.0;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255.0));
}

// What lcms2 itself makes of the unconverted pixels.
Bytes LcmsToSrgb(const Bytes& profileBytes, const Bytes& bgra) {
    // BGRA in and out with perceptual intent, alpha copied through. The test expects DecodeFile's
    // conversion to match this transform byte for byte.
    cmsHPROFILE source = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    Bytes out(bgra.size());
    cmsDoTransform(transform, bgra.data(), out.data(), static_cast<cmsUInt32Number>(bgra.size() / 4));
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

struct ProfileCase {
    const char* name;
    std::function<bool(const std::string&, const Bytes& profile)> write;
};

// 16 x 8 in two flat halves, dark enough that linear and sRGB differ widely.
const Bytes kProfileRgb = TwoHalves({20, 60, 120}, {200, 100, 5});

// kProfileRgb with alpha 255 added to each pixel, for the WebP writer and for comparing decoded
// results.
Bytes ProfileTestRgba() {
    Bytes rgba;
    for (std::size_t i = 0; i < kProfileRgb.size(); i += 3) rgba.insert(rgba.end(), {kProfileRgb[i], kProfileRgb[i + 1], kProfileRgb[i + 2], 255});
    return rgba;
}

// The same pixels with the same profile, embedded where each format keeps one.
const ProfileCase kProfileCases[] = {
    {"PNG iCCP",
     [](const std::string& p, const Bytes& icc) {
         PngFixture f{kJpegWidth, kJpegHeight, PNG_COLOR_TYPE_RGB, 8, kProfileRgb};
         f.iccProfile = icc;
         return WritePng(p, f);
     }},
    {"JPEG APP2", [](const std::string& p, const Bytes& icc) { return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, kProfileRgb, icc}); }},
    {"TIFF ICC tag", [](const std::string& p, const Bytes& icc) { return WriteTiff(p, {kJpegWidth, kJpegHeight, 3, kProfileRgb, icc}); }},
    {"WebP ICCP chunk",
     [](const std::string& p, const Bytes& icc) {
         return WriteWebP(p, kJpegWidth, kJpegHeight, RgbaToBgra(ProfileTestRgba()), icc);
     }},
};

TEST(DecodeFile, EmbeddedProfileIsAppliedOnlyWhenOn) {
    TempDir dir;
    const Bytes profile = LinearSrgbProfile();
    for (const ProfileCase& c : kProfileCases) {
        SCOPED_TRACE(c.name);
        // One name without an extension serves every case, and each write replaces the previous
        // file.
        const std::string path = dir.File("profiled");
        ASSERT_TRUE(c.write(path, profile));
        const ImagePtr off = Decode(path, ColorManagement::Off);
        const ImagePtr on = Decode(path, ColorManagement::On);
        ASSERT_EQ(off->LastStatus(), Status::Ok);
        ASSERT_EQ(on->LastStatus(), Status::Ok);
        const Bytes raw = Pixels(*off);
        const Bytes converted = Pixels(*on);
        // Off leaves the samples as stored (JPEG: within its loss).
        EXPECT_TRUE(Near(raw, RgbaToBgra(ProfileTestRgba()), 3));
        // Built from what Off decoded rather than from the original, so JPEG's loss is not counted
        // against the conversion; alpha, every fourth byte, stays as it is.
        Bytes expected = raw;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i % 4 != 3) expected[i] = static_cast<std::uint8_t>(SrgbFromLinear(raw[i]));
        }
        // Must be within 1 of the plain formula and identical to lcms2's own transform of the same
        // bytes.
        EXPECT_TRUE(Near(converted, expected, 1));
        EXPECT_EQ(converted, LcmsToSrgb(profile, raw));
    }
}

TEST(DecodeFile, UnusableProfileLeavesPixelsAsStored) {
    TempDir dir;
    const std::string path = dir.File("badprofile.jpg");
    // 200 bytes of 0x5a, which cannot be read as a profile.
    Bytes garbage(200, 0x5a);
    ASSERT_TRUE(WriteJpeg(path, {kJpegWidth, kJpegHeight, 3, kProfileRgb, garbage}));
    const ImagePtr off = Decode(path, ColorManagement::Off);
    const ImagePtr on = Decode(path, ColorManagement::On);
    EXPECT_EQ(on->LastStatus(), Status::Ok);
    EXPECT_EQ(on->Width(), kJpegWidth);
    // With an unusable profile, On must still succeed and give exactly what Off gives.
    EXPECT_EQ(Pixels(*on), Pixels(*off));
}

// ------------------------------------------------------------ locking and blank images

TEST(ImageSession, StartsWithNothingToDo) {
    // A fresh session reports Ok.
    imaging::ImageSession session;
    EXPECT_EQ(session.StartStatus(), Status::Ok);
}

TEST(Image, OneLockAtATimeAndUnlockOnlyWhenLocked) {
    const ImagePtr image = imaging::CreateBlankImage(5, 3);
    ASSERT_EQ(image->LastStatus(), Status::Ok);
    // Unlock without a lock is refused, and the refusal also becomes LastStatus.
    EXPECT_EQ(image->Unlock(), Status::WrongState);
    EXPECT_EQ(image->LastStatus(), Status::WrongState);

    PixelView first;
    ASSERT_EQ(image->Lock(LockMode::Write, &first), Status::Ok);
    EXPECT_EQ(first.width, 5);
    EXPECT_EQ(first.height, 3);
    // 5 pixels of 4 bytes make each row 20 bytes.
    EXPECT_EQ(first.stride, 20);
    PixelView second;
    // A second lock is refused while the first is held, even one just for reading.
    EXPECT_EQ(image->Lock(LockMode::Read, &second), Status::WrongState);
    EXPECT_EQ(image->LastStatus(), Status::WrongState);
    // Row 2, byte 4 * 4 + 1: the second byte, green, of pixel 4, since bytes run blue, green, red,
    // alpha.
    first.Row(2)[4 * 4 + 1] = 0x77;  // green of the last pixel
    EXPECT_EQ(image->Unlock(), Status::Ok);
    // The first Unlock released the lock, so a second one has nothing to release.
    EXPECT_EQ(image->Unlock(), Status::WrongState);

    // The written pixel is the content now; the size is unchanged by failures.
    EXPECT_EQ(image->Width(), 5);
    const Bytes pixels = Pixels(*image);
    ASSERT_EQ(pixels.size(), 5u * 3 * 4);
    // Byte (2 * 5 + 4) * 4 + 1 = 57 is that same green; the blue beside it is still 0 from the
    // blank image.
    EXPECT_EQ(pixels[(2 * 5 + 4) * 4 + 1], 0x77);
    EXPECT_EQ(pixels[(2 * 5 + 4) * 4 + 0], 0);
}

TEST(Image, LockWithoutAViewIsRefused) {
    const ImagePtr image = imaging::CreateBlankImage(1, 1);
    // A null view is refused without locking, as the next lock succeeding shows.
    EXPECT_EQ(image->Lock(LockMode::Read, nullptr), Status::InvalidParameter);
    PixelView view;
    EXPECT_EQ(image->Lock(LockMode::Read, &view), Status::Ok);  // the refused call did not lock
}

struct BlankCase {
    int width;
    int height;
    Status expected;
};

// Zero or negative sides give InvalidParameter; sizes too large to allocate, or past the limit,
// give OutOfMemory.
const BlankCase kBlankCases[] = {
    {1, 1, Status::Ok},
    {7, 3, Status::Ok},
    {0, 5, Status::InvalidParameter},
    {5, 0, Status::InvalidParameter},
    {-1, 5, Status::InvalidParameter},
    {5, INT_MIN, Status::InvalidParameter},
    {INT_MAX, INT_MAX, Status::OutOfMemory},    // the byte count overflows 64 bits
    {INT_MAX, 2, Status::OutOfMemory},          // 16 GiB
    {2000001, 2000001, Status::OutOfMemory},    // past the doubled output of the largest source
};

// Every call returns an image object: a refused one is 0 x 0, and an accepted one holds only zero
// bytes.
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
