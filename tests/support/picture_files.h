/*
 * Encodes small fixture pictures with each format's reference library and works out the straight
 * BGRA pixels a decoder should return for them. A fixture struct holds the samples as the library
 * takes them, and its Write function returns false when the library or the file refuses. The 3 x 2
 * picture kRgba is the common source: Channels, RgbaToBgra, Opaque and GreyToBgra reshape it into
 * what each writer takes and into the expected result. A test then calls Decode, reads the result
 * with Pixels and compares it with Near, allowing a tolerance for lossy formats.
 */
#pragma once
// Picture files for the Linux decoders' tests, written by each format's own
// library (libpng, libjpeg, giflib, libtiff, libwebp, stb for BMP), and the
// pixels they must decode to, worked out here from what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "file_bytes.h"
#include "png_files.h"
#include "framework/strings.h"
#include "imaging/image_services.h"

// Declared here with C linkage instead of through stb's header; comp is the channel count, and
// rows are packed top to bottom.
extern "C" int stbi_write_bmp(const char* filename, int w, int h, int comp, const void* data);

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// samples holds width * height * components bytes, rows packed top to bottom; an empty iccProfile
// writes no profile.
struct JpegFixture {
    int width = 0;
    int height = 0;
    int components = 3;  // 1 grey, 3 RGB
    Bytes samples;
    Bytes iccProfile;
};

// Libjpeg's default error handler exits the process on a fatal error, so only the final fclose
// reports failure here.
inline bool WriteJpeg(const std::string& path, const JpegFixture& fixture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file);
    compress.image_width = static_cast<JDIMENSION>(fixture.width);
    compress.image_height = static_cast<JDIMENSION>(fixture.height);
    compress.input_components = fixture.components;
    compress.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 100, TRUE);
    // jpeg_set_defaults resets the sampling factors, so they must be set after it to take effect.
    compress.comp_info[0].h_samp_factor = 1;  // no chroma subsampling
    compress.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&compress, TRUE);
    // A profile must be written after jpeg_start_compress and before the first scanline, where
    // libjpeg places its marker segments.
    if (!fixture.iccProfile.empty()) {
        jpeg_write_icc_profile(&compress, fixture.iccProfile.data(), static_cast<unsigned>(fixture.iccProfile.size()));
    }
    while (compress.next_scanline < compress.image_height) {
        // Each row starts at next_scanline * width * components bytes. For example, row 2 of a
        // 16-pixel RGB picture starts at byte 96.
        auto* row =
            const_cast<JSAMPLE*>(fixture.samples.data() +
                                 compress.next_scanline * static_cast<std::size_t>(fixture.width * fixture.components));
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    return std::fclose(file) == 0;
}

// indices holds one palette index per pixel, rows packed; NO_TRANSPARENT_COLOR means no graphics
// control block is written.
struct GifFixture {
    int width = 0;
    int height = 0;
    std::vector<GifColorType> palette;  // a power of two long
    Bytes indices;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
};

inline bool WriteGif(const std::string& path, const GifFixture& fixture) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    // This requests the GIF89a signature, which the graphics control extension needs.
    EGifSetGifVersion(gif, true);
    ColorMapObject* colors = GifMakeMapObject(static_cast<int>(fixture.palette.size()), fixture.palette.data());
    bool ok = EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, 0, colors) == GIF_OK;
    if (fixture.transparentIndex != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{};
        control.TransparentColor = fixture.transparentIndex;
        GifByteType extension[4];
        // The transparent index travels in a 4-byte graphics control extension written before the
        // image descriptor.
        const std::size_t length = EGifGCBToExtension(&control, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, fixture.width, fixture.height, fixture.interlaced, nullptr) == GIF_OK;
    // giflib writes lines in the order given; interlaced files want them pass by pass.
    std::vector<int> order;
    if (fixture.interlaced) {
        // Rows go in the four interlace passes. For example, an 8-row picture is written as 0, 4,
        // 2, 6, 1, 3, 5, 7.
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < fixture.height; y += steps[pass]) order.push_back(y);
        }
    } else {
        for (int y = 0; y < fixture.height; ++y) order.push_back(y);
    }
    for (int y : order) {
        // Whatever the writing order, row y is always taken from its natural place in indices.
        auto* line = const_cast<GifPixelType*>(fixture.indices.data() + y * fixture.width);
        ok = ok && EGifPutLine(gif, line, fixture.width) == GIF_OK;
    }
    GifFreeMapObject(colors);
    // The file is closed even after an earlier failure, so the handle is always released.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// samples are packed 8-bit samples per row; with 4 samples the fourth is declared as unassociated
// (straight) alpha.
struct TiffFixture {
    int width = 0;
    int height = 0;
    int samplesPerPixel = 3;  // 1 grey, 3 RGB, 4 RGB + unassociated alpha
    Bytes samples;
    Bytes iccProfile;
};

inline bool WriteTiff(const std::string& path, const TiffFixture& fixture) {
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
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(fixture.iccProfile.size()),
                     fixture.iccProfile.data());
    }
    bool ok = true;
    // For example, a 3-pixel-wide RGBA row is 12 bytes, so row 1 starts at byte 12.
    const std::size_t rowBytes = static_cast<std::size_t>(fixture.width * fixture.samplesPerPixel);
    for (int y = 0; y < fixture.height; ++y) {
        ok = ok && TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(fixture.samples.data() + y * rowBytes), y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// Lossless, from straight BGRA.
inline bool WriteWebP(const std::string& path, int width, int height, const Bytes& bgra, const Bytes& iccProfile = {}) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &encoded);
    if (size == 0) return false;
    // The encoder's buffer is copied so that WebPFree can release it at once.
    Bytes file(encoded, encoded + size);
    WebPFree(encoded);
    if (!iccProfile.empty()) {
        const WebPData image{file.data(), file.size()};
        // With copy_data set to 1, the mux keeps its own copies, so image and profile need only
        // live until assembly.
        WebPMux* mux = WebPMuxCreate(&image, 1);
        const WebPData profile{iccProfile.data(), iccProfile.size()};
        WebPData assembled{};
        const bool ok = mux && WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK &&
                        WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
        WebPMuxDelete(mux);
        if (!ok) return false;
        file.assign(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
    }
    return WriteFileBytes(path, file);
}

// The test picture: 3 x 2, straight RGBA, every channel distinct.
constexpr int kWidth = 3, kHeight = 2;
// Two pixels are partly transparent (alpha 128 and 64), which shows whether a decoder keeps alpha
// straight or premultiplies it.
inline const Bytes kRgba = {
    255, 0,  0,  255, /**/ 0,   255, 0,   128, /**/ 0,   0,   255, 255,  //
    10,  20, 30, 255, /**/ 200, 150, 100, 64,  /**/ 255, 255, 255, 255,
};

// picks selects channels of each 4-byte pixel in the order given. For example, {0, 1, 2} gives
// packed RGB, and {3} gives alpha alone.
inline Bytes Channels(const Bytes& rgba, std::initializer_list<int> picks) {
    Bytes out;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (int c : picks) out.push_back(rgba[i + static_cast<std::size_t>(c)]);
    }
    return out;
}

// For example, the first pixel 255, 0, 0, 255 becomes 0, 0, 255, 255.
inline Bytes RgbaToBgra(const Bytes& rgba) { return Channels(rgba, {2, 1, 0, 3}); }

// This is the expected result for formats written without alpha, which should decode as fully
// opaque.
inline Bytes Opaque(Bytes bgra) {
    for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
    return bgra;
}

// alpha, when given, must have one byte per grey sample; when empty, every pixel is opaque.
inline Bytes GreyToBgra(const Bytes& grey, const Bytes& alpha = {}) {
    Bytes out;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        out.insert(out.end(), {grey[i], grey[i], grey[i], alpha.empty() ? std::uint8_t{255} : alpha[i]});
    }
    return out;
}

// Only 4 * width bytes are copied from each row, so any row padding in the view is dropped. A
// failed lock yields an empty result, which Near reports as a size mismatch.
inline Bytes Pixels(imaging::Image& image) {
    imaging::PixelView view;
    if (image.Lock(imaging::LockMode::Read, &view) != imaging::Status::Ok) return {};
    Bytes out;
    for (int y = 0; y < view.height; ++y) out.insert(out.end(), view.Row(y), view.Row(y) + 4 * view.width);
    image.Unlock();
    return out;
}

// The uint8_t operands are promoted to int before subtracting, so the difference can be negative.
// Only the first byte out of tolerance is reported.
inline ::testing::AssertionResult Near(const Bytes& actual, const Bytes& expected, int tolerance) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << ") is " << int{actual[i]}
                   << ", expected " << int{expected[i]} << " +- " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

// Colour management is off by default, so the expected pixels are the stored samples without any
// profile conversion.
inline imaging::ImagePtr Decode(const std::string& path,
                                imaging::ColorManagement management = imaging::ColorManagement::Off) {
    return imaging::DecodeFile(plinth::misc::FromUtf8(path), management);
}

// Two flat 8 x 8 halves, so that JPEG's blocks reproduce them closely.
constexpr int kJpegWidth = 16, kJpegHeight = 8;
// left and right are each one pixel's bytes. Every row holds 8 copies of left, then 8 of right;
// with 3-byte pixels the result is 16 * 8 * 3 = 384 bytes.
inline Bytes TwoHalves(const Bytes& left, const Bytes& right) {
    Bytes out;
    for (int y = 0; y < kJpegHeight; ++y) {
        for (int x = 0; x < kJpegWidth; ++x)
            out.insert(out.end(), x < 8 ? left.begin() : right.begin(), x < 8 ? left.end() : right.end());
    }
    return out;
}

}  // namespace testsupport
