/*
 * Fixtures are described by a PngFixture and handed to libpng as given, with no conversion of
 * their rows, so the test decides every byte of pixel data. WritePng and ReadPngRaw each install a
 * setjmp point that libpng returns to on an error, where both structs and the file are released
 * and failure is reported. ReadPngRaw lets png_read_png apply its transforms, then copies each
 * pixel into a RawImage as four bytes, whatever channel count libpng left.
 */
#pragma once
// PNG files through libpng (Linux builds only), independent of the code
// under test: fixtures written in any of PNG's colour types and depths, and
// PNGs read back as raw samples with no gamma handling.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// Rows must hold at least height times libpng's row size for the chosen type and depth. Palette,
// transparency and profile are written only when non-empty.
struct PngFixture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    std::vector<std::uint8_t> rows;  // packed as stored in the file, 16-bit samples big-endian
    std::vector<png_color> palette;
    std::vector<std::uint8_t> transparency;
    std::vector<std::uint8_t> iccProfile;
    bool interlaced = false;
};

inline bool WritePng(const std::string& path, const PngFixture& fixture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any later error, so the structs and the file are freed on that
    // path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // Fixtures are read once, so writing them quickly matters more than
    // their size (libpng's own fast settings).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.transparency.empty()) {
        // The bytes are alphas for palette entries in order; no single transparent colour is
        // passed.
        png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()), nullptr);
    }
    if (!fixture.iccProfile.empty()) {
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, fixture.iccProfile.data(),
                     static_cast<png_uint_32>(fixture.iccProfile.size()));
    }
    png_write_info(png, info);
    // Taken after IHDR is set, so it follows width, depth and type: width 3 at 16-bit RGBA gives 3
    // × 8 = 24 bytes.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    // libpng wants non-const row pointers; it only reads them while writing.
    for (int y = 0; y < fixture.height; ++y) rows.push_back(const_cast<png_bytep>(fixture.rows.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so its result says whether the file was completely written.
    return std::fclose(file) == 0;
}

// 8-bit RGBA, rows packed.
inline bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    // The default fixture is 8-bit RGBA, not interlaced, so rgba must be width × height × 4 bytes.
    PngFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.rows = rgba;
    return WritePng(path, fixture);
}

// ok is true only after a complete read; otherwise rgba should not be used.
struct RawImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, rows packed
    bool ok = false;
    // No bounds check: pixel (1, 2) of a 5-wide image starts at byte 4 × (2 × 5 + 1) = 44.
    const std::uint8_t* Pixel(int x, int y) const { return rgba.data() + 4 * (static_cast<size_t>(y) * width + x); }
};

// Samples exactly as stored (expanded to 8-bit RGBA), whatever gAMA says.
inline RawImage ReadPngRaw(const std::string& path) {
    RawImage out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        out.ok = false;
        return out;
    }
    png_init_io(png, file);
    // Palettes and low depths expand to 8 bits, tRNS becomes alpha, 16-bit samples keep their high
    // byte, and grey becomes RGB.
    png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    const int channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::uint8_t* dst = out.rgba.data() + 4 * (static_cast<size_t>(y) * out.width + x);
            const png_byte* src = rows[y] + channels * x;
            dst[0] = src[0];
            dst[1] = channels >= 3 ? src[1] : src[0];
            dst[2] = channels >= 3 ? src[2] : src[0];
            // Alpha comes from the last source channel when there is one (4 or 2 channels);
            // otherwise the pixel is opaque.
            dst[3] = channels == 4 ? src[3] : (channels == 2 ? src[1] : 255);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    out.ok = true;
    return out;
}

}  // namespace testsupport
