// The PNG writer on random sizes, strides, strip heights, parameters and
// both compressions: libpng must read back exactly the composed pixels.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/png/png_writer.h"
#include "synthesis/composition.h"

namespace {

// Hands libpng the bytes of an encoded file held in memory, starting at 8 because DecodeRaw checks
// the signature itself and skips it with png_set_sig_bytes.
struct Reader {
    const std::string& png;
    size_t at = 8;
};

// Copies the next `length` bytes and advances; a request past the end raises png_error, which
// jumps back to DecodeRaw's setjmp, so a truncated file yields false rather than a read outside
// the string.
void ReadFromString(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (reader->at + length > reader->png.size()) png_error(png, "short");
    std::memcpy(out, reader->png.data() + reader->at, length);
    reader->at += length;
}

// Rows as RGBA, exactly as stored (RGB, which Best writes for an opaque
// picture, with alpha 255).
bool DecodeRaw(const std::string& file, int width, int height, std::vector<std::uint8_t>* rgba) {
    if (file.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(file.data()), 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{file};
    std::vector<png_bytep> rows(height);
    // Any libpng error lands here, after png_read_info or png_read_image, and frees both structs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromString);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Only an 8-bit RGB or RGBA image with the expected sides counts as a round trip; anything
    // else is reported as failure.
    if (static_cast<int>(png_get_image_width(png, info)) != width ||
        static_cast<int>(png_get_image_height(png, info)) != height || png_get_bit_depth(png, info) != 8 ||
        (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA && png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // RGB rows are widened with alpha 0xFF after each pixel, so both colour types fill the same
    // RGBA layout.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    rgba->assign(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) rows[y] = rgba->data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    // Sides run from 1 to 40, and the pads add 0 to 2 unused pixels per row, so strides wider than
    // the width are exercised.
    const int width = 1 + data[0] % 40, height = 1 + data[1] % 40;
    const int pad1 = data[2] % 3, pad2 = data[3] % 3;
    synthesis::SynthesisParams params;
    // The gamma is copied bit for bit from the input, so any bit pattern can reach the tables.
    std::memcpy(&params.gamma, data + 4, sizeof params.gamma);
    // Signed bytes are scaled; for example 0xFF gives -1 * 7 = -7.
    params.fade1 = static_cast<std::int8_t>(data[12]) * 7;
    params.fade2 = static_cast<std::int8_t>(data[13]) * 5;
    params.shift = static_cast<std::int8_t>(data[14]) * 3;
    // One byte picks both: for example 10 gives 1 + 10 % 3 = 2 threads, and 10 / 3 = 3 is odd, so
    // Best.
    const int threads = 1 + data[15] % 3;
    const bool best = (data[15] / 3) % 2 != 0;
    const std::uint8_t* pixels = data + 16;
    const size_t available = size - 16;

    auto fill = [&](std::vector<std::uint8_t>& buffer, size_t offset) {
        // Pixels cycle through the bytes after the 16-byte header; with none left every byte is
        // zero.
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = available ? pixels[(offset + i) % available] : 0;
    };
    const std::ptrdiff_t stride1 = 4 * (width + pad1), stride2 = 4 * (width + pad2);
    std::vector<std::uint8_t> source1(stride1 * height), source2(stride2 * height);
    fill(source1, 0);
    // The second source starts 7 bytes later, so the two pictures usually differ.
    fill(source2, 7);
    const imaging::ConstPixelView view1(width, height, stride1, source1.data());
    const imaging::ConstPixelView view2(width, height, stride2, source2.data());
    const synthesis::ChannelTables tables = synthesis::BuildChannelTables(params);

    imaging::PngWriteOptions options;
    options.threads = threads;
    // The strip height of 1 to 5 reuses the width's byte.
    options.stripRows = 1 + data[0] % 5;
    options.gamma = 2300;
    options.compression = best ? imaging::PngCompression::Best : imaging::PngCompression::Fast;
    std::string file;
    // The output has twice each side; the callback composes each strip from its first row.
    const auto result = imaging::EncodePng(
        2 * width, 2 * height,
        [&](int first, int, const imaging::PixelView& strip) {
            synthesis::ComposeStrip(view1, view2, strip, first, tables);
            return true;
        },
        options, &file);
    if (result != imaging::PngWriteResult::Ok) std::abort();

    std::vector<std::uint8_t> expected(static_cast<size_t>(2 * width) * 2 * height * 4);
    // The reference is the whole output composed in one strip, 4 bytes times 2 * width per row.
    imaging::PixelView whole{2 * width, 2 * height, 8 * width, expected.data()};
    synthesis::ComposeStrip(view1, view2, whole, 0, tables);
    // The composer writes BGRA, but libpng reads back RGBA.
    for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);  // BGRA -> RGBA

    std::vector<std::uint8_t> decoded;
    if (!DecodeRaw(file, 2 * width, 2 * height, &decoded)) std::abort();
    // RGB from Best only, and only when every pixel is opaque (IHDR's
    // colour type is byte 25 of the file).
    if (file[25] == PNG_COLOR_TYPE_RGB) {
        // Fast must always write RGBA.
        if (!best) std::abort();
        for (size_t i = 3; i < expected.size(); i += 4)
            if (expected[i] != 0xFF) std::abort();
    }
    if (decoded != expected) std::abort();
    return 0;
}
