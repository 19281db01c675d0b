// PNG through libpng for the Linux service: the header with its eXIf and
// iCCP, then the pixels as 8-bit BGRA, whatever the file's depth and colour
// type.
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "imaging/bitmap.h"
#include "imaging/decode/orientation.h"
#include "imaging/decode/posix/decoders_posix.h"

// libpng reports errors by longjmp, which may leave any function that calls
// into it. Each such function below holds only plain data (pointers,
// integers) and does its setjmp itself; owners with destructors live in the
// caller, where no longjmp can skip them.

namespace imaging::posix {

namespace {

struct PngIo {
    std::FILE* file = nullptr;
    bool truncated = false;
};

void ReadPngData(png_structp png, png_bytep data, std::size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, io->file) != length) {
        io->truncated = true;
        png_error(png, "unexpected end of file");
    }
}

// A file that ends early is a read failure; anything else libpng refuses
// is not a PNG we can read.
Status PngFailure(const PngIo& io) { return io.truncated ? Status::GenericError : Status::UnknownImageFormat; }

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

class PngReader {
public:
    PngReader() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_bytep profile = nullptr;  // owned by libpng's info struct
    png_uint_32 profileSize = 0;
    png_bytep exif = nullptr;  // likewise; only an eXIf before the pixels is seen
    png_uint_32 exifSize = 0;
};

bool ReadPngHeader(png_structp png, png_infop info, bool wantProfile, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Our own limits are checked after the header, so that a too-large image
    // is reported as such instead of as a corrupt file.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    if (png_get_eXIf_1(png, info, &header->exifSize, &header->exif) == 0) {
        header->exif = nullptr;
        header->exifSize = 0;
    }
    if (wantProfile) {
        png_charp name = nullptr;
        int compression = 0;
        if (png_get_iCCP(png, info, &name, &compression, &header->profile, &header->profileSize) == 0) {
            header->profile = nullptr;
            header->profileSize = 0;
        }
    }
    return true;
}

bool ReadPngPixels(png_structp png, png_infop info, const Bitmap* bitmap) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Raw samples, whatever gAMA or cHRM say: no gamma transform is asked for.
    png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(bitmap->Stride())) png_error(png, "row size");
    // Interlaced images are read pass after pass into the same rows, which
    // libpng combines; no table of row pointers is needed.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < bitmap->height; ++y) png_read_row(png, bitmap->Row(y), nullptr);
    }
    return true;
}

}  // namespace

Decoded DecodePng(std::FILE* file, bool wantProfile) {
    PngReader reader;
    if (!reader.png() || !reader.info()) return DecodeFailure(Status::OutOfMemory);
    PngIo io{file};
    png_set_read_fn(reader.png(), &io, ReadPngData);

    PngHeader header;
    if (!ReadPngHeader(reader.png(), reader.info(), wantProfile, &header)) return DecodeFailure(PngFailure(io));
    Decoded decoded;
    if (header.profile) decoded.iccProfile.assign(header.profile, header.profile + header.profileSize);
    decoded.orientation = ExifOrientation(header.exif, header.exifSize);
    decoded.status = MakeSourceBitmap(header.width, header.height, false, &decoded.bitmap, [&](const Bitmap& bitmap) {
        return ReadPngPixels(reader.png(), reader.info(), &bitmap) ? Status::Ok : PngFailure(io);
    });
    return decoded;
}

}  // namespace imaging::posix
