// The Linux backend's decoders over Debian's libraries, one a format:
// libpng, libjpeg, giflib and libtiff, each kept to our size rule.
#include "imaging/decoders_posix.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "imaging/orientation.h"
#include "imaging/size_limits.h"

// The setjmp-based error handling of libpng and libjpeg means that a longjmp
// may leave any function that calls into them. Each such function below holds
// only plain data (pointers, integers) and does its setjmp itself; owners with
// destructors live in the caller, where no longjmp can skip them.

namespace imaging::posix {

namespace {

// ---------------------------------------------------------------- PNG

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

// ---------------------------------------------------------------- JPEG

struct JpegErrorManager {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is ours too
    std::jmp_buf jump;
    bool truncated = false;
};

[[noreturn]] void JpegErrorExit(j_common_ptr common) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
    std::longjmp(errors->jump, 1);
}

void JpegEmitMessage(j_common_ptr common, int level) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
    // libjpeg pads a truncated file (or a scan cut short by a marker) with
    // grey and carries on; a half image would silently spoil the output, and
    // a tiny file claiming a huge size would cost seconds, so stop at once.
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        errors->truncated = true;
        std::longjmp(errors->jump, 1);
    }
}

void JpegOutputMessage(j_common_ptr) {}

struct JpegReader {
    jpeg_decompress_struct decompress{};
    JpegErrorManager errors{};
    bool created = false;
    JOCTET* profile = nullptr;  // malloc'd by jpeg_read_icc_profile
    unsigned int profileSize = 0;

    JpegReader() {
        decompress.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = JpegErrorExit;
        errors.manager.emit_message = JpegEmitMessage;
        errors.manager.output_message = JpegOutputMessage;
    }
    ~JpegReader() {
        std::free(profile);
        if (created) jpeg_destroy_decompress(&decompress);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

bool ReadJpegHeader(JpegReader* reader, std::FILE* file, bool wantProfile) {
    if (setjmp(reader->errors.jump)) return false;
    jpeg_create_decompress(&reader->decompress);
    reader->created = true;
    // Progressive files keep whole-image coefficient buffers; bound them
    // like the pixels themselves.
    reader->decompress.mem->max_memory_to_use = static_cast<long>(
        std::min<std::uint64_t>(kMaxSourceBytes * 2, static_cast<std::uint64_t>(std::numeric_limits<long>::max())));
    jpeg_stdio_src(&reader->decompress, file);
    jpeg_save_markers(&reader->decompress, JPEG_APP0 + 1, 0xFFFF);  // EXIF, for the orientation
    if (wantProfile) jpeg_save_markers(&reader->decompress, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&reader->decompress, TRUE);
    if (wantProfile) jpeg_read_icc_profile(&reader->decompress, &reader->profile, &reader->profileSize);
    return true;
}

bool ReadJpegPixels(JpegReader* reader, const Bitmap* bitmap, bool cmyk) {
    if (setjmp(reader->errors.jump)) return false;
    j_decompress_ptr decompress = &reader->decompress;
    decompress->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(decompress);
    if (static_cast<int>(decompress->output_width) != bitmap->width ||
        static_cast<int>(decompress->output_height) != bitmap->height || decompress->output_components != 4) {
        ERREXIT(decompress, JERR_BAD_LENGTH);
    }
    while (decompress->output_scanline < decompress->output_height) {
        JSAMPROW row = bitmap->Row(static_cast<int>(decompress->output_scanline));
        jpeg_read_scanlines(decompress, &row, 1);
    }
    return true;
}

// The first APP1 segment that holds EXIF says how the pixels are shown.
int JpegOrientation(const jpeg_decompress_struct& decompress) {
    for (jpeg_saved_marker_ptr marker = decompress.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return ExifOrientation(marker->data, marker->data_length);
        }
    }
    return 1;
}

// ---------------------------------------------------------------- GIF

int ReadGifData(GifFileType* gif, GifByteType* buffer, int length) {
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(gif->UserData)));
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

Status GifStatus(int error) {
    if (error == D_GIF_ERR_READ_FAILED) return Status::GenericError;
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return Status::OutOfMemory;
    return Status::UnknownImageFormat;
}

// One extension block and its sub-blocks; a graphic control extension
// names the transparent index of the frame after it.
Status ReadGifExtension(GifFileType* gif, int* transparentIndex) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return GifStatus(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) *transparentIndex = control.TransparentColor;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return GifStatus(gif->Error);
    }
    return Status::Ok;
}

// Reads records up to and including the first frame's descriptor, which
// is then gif->Image.
Status ReadUpToFirstFrame(GifFileType* gif, int* transparentIndex) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return GifStatus(gif->Error);
        if (record == TERMINATE_RECORD_TYPE) return Status::UnknownImageFormat;
        if (record == EXTENSION_RECORD_TYPE) {
            if (const Status status = ReadGifExtension(gif, transparentIndex); status != Status::Ok) return status;
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            return DGifGetImageDesc(gif) == GIF_ERROR ? GifStatus(gif->Error) : Status::Ok;
        }
    }
}

// Palette indices to BGRA, the transparent one with alpha 0.
void PaintGifRow(const std::vector<GifPixelType>& line, const ColorMapObject& colors, int transparentIndex,
                 std::uint8_t* pixel) {
    for (const GifPixelType index : line) {
        if (index >= colors.ColorCount) {
            pixel[3] = 255;  // out of the palette: opaque black
        } else {
            const GifColorType& color = colors.Colors[index];
            pixel[0] = color.Blue;
            pixel[1] = color.Green;
            pixel[2] = color.Red;
            pixel[3] = index == transparentIndex ? 0 : 255;
        }
        pixel += 4;
    }
}

// The frame's rows into `bitmap` at the frame's place.
Status ReadGifFrame(GifFileType* gif, const ColorMapObject& colors, int transparentIndex, const Bitmap& bitmap) {
    const GifImageDesc& frame = gif->Image;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    // Interlaced frames arrive as rows 0, 8, 16…, then 4, 12…, then 2, 6…, then the odd rows.
    static constexpr int kInterlaceStart[] = {0, 4, 2, 1};
    static constexpr int kInterlaceStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kInterlaceStart[pass] : 0;
        const int step = frame.Interlace ? kInterlaceStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return GifStatus(gif->Error);
            PaintGifRow(line, colors, transparentIndex, bitmap.Row(frame.Top + row) + std::ptrdiff_t{4} * frame.Left);
        }
    }
    return Status::Ok;
}

// ---------------------------------------------------------------- TIFF

int SilentTiffHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: nothing goes to stderr
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// libtiff's RGBA reading premultiplies straight (unassociated) alpha, which
// loses the colour of nearly transparent pixels: at alpha 1 every colour
// becomes black. Told that the alpha is associated, it hands the samples
// over as stored, which for straight alpha is what we want. True when the
// picture has straight alpha and was so retold.
bool KeepStraightAlpha(TIFF* tiff) {
    std::uint16_t count = 0;
    std::uint16_t* types = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &types) || count == 0 || types == nullptr ||
        types[0] != EXTRASAMPLE_UNASSALPHA) {
        return false;
    }
    std::vector<std::uint16_t> retold(types, types + count);
    retold[0] = EXTRASAMPLE_ASSOCALPHA;
    return TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, retold.data()) == 1;
}

// R, G, B, A words as libtiff gives them to B, G, R, A bytes, undoing
// premultiplication when the samples are associated alpha.
void RgbaToBgra(const Bitmap& bitmap, bool premultiplied) {
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* pixel = bitmap.Row(y);
        for (int x = 0; x < bitmap.width; ++x, pixel += 4) {
            const unsigned alpha = pixel[3];
            unsigned red = pixel[0], green = pixel[1], blue = pixel[2];
            if (premultiplied && alpha != 0 && alpha != 255) {
                auto straight = [alpha](unsigned c) { return std::min(255u, (c * 255 + alpha / 2) / alpha); };
                red = straight(red);
                green = straight(green);
                blue = straight(blue);
            }
            pixel[0] = static_cast<std::uint8_t>(blue);
            pixel[1] = static_cast<std::uint8_t>(green);
            pixel[2] = static_cast<std::uint8_t>(red);
        }
    }
}

}  // namespace

Decoded DecodePng(std::FILE* file, bool wantProfile) {
    PngReader reader;
    if (!reader.png() || !reader.info()) return DecodeFailure(Status::OutOfMemory);
    PngIo io{file};
    png_set_read_fn(reader.png(), &io, ReadPngData);

    PngHeader header;
    if (!ReadPngHeader(reader.png(), reader.info(), wantProfile, &header)) {
        return DecodeFailure(io.truncated ? Status::GenericError : Status::UnknownImageFormat);
    }
    Decoded decoded;
    decoded.status = CheckSourceSize(header.width, header.height);
    if (decoded.status != Status::Ok) return decoded;
    if (header.profile) decoded.iccProfile.assign(header.profile, header.profile + header.profileSize);
    decoded.orientation = ExifOrientation(header.exif, header.exifSize);

    decoded.status = AllocateBitmap(static_cast<int>(header.width), static_cast<int>(header.height), false, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;
    if (!ReadPngPixels(reader.png(), reader.info(), &decoded.bitmap)) {
        return DecodeFailure(io.truncated ? Status::GenericError : Status::UnknownImageFormat);
    }
    return decoded;
}

Decoded DecodeJpeg(std::FILE* file, bool wantProfile) {
    JpegReader reader;
    if (!ReadJpegHeader(&reader, file, wantProfile)) {
        return DecodeFailure(reader.errors.truncated ? Status::GenericError : Status::UnknownImageFormat);
    }
    Decoded decoded;
    decoded.status = CheckSourceSize(reader.decompress.image_width, reader.decompress.image_height);
    if (decoded.status != Status::Ok) return decoded;
    if (reader.profile) decoded.iccProfile.assign(reader.profile, reader.profile + reader.profileSize);
    decoded.orientation = JpegOrientation(reader.decompress);

    const J_COLOR_SPACE source = reader.decompress.jpeg_color_space;
    const bool cmyk = source == JCS_CMYK || source == JCS_YCCK;
    // Adobe's CMYK JPEGs (the ones with an Adobe marker) store inverted ink.
    if (cmyk) decoded.layout = reader.decompress.saw_Adobe_marker ? SampleLayout::InvertedCmyk : SampleLayout::Cmyk;

    decoded.status = AllocateBitmap(static_cast<int>(reader.decompress.image_width),
                                    static_cast<int>(reader.decompress.image_height), false, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;
    if (!ReadJpegPixels(&reader, &decoded.bitmap, cmyk)) {
        return DecodeFailure(reader.errors.truncated ? Status::GenericError : Status::UnknownImageFormat);
    }
    return decoded;
}

Decoded DecodeGif(std::FILE* file) {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(file, ReadGifData, &error));
    if (!gif) return DecodeFailure(GifStatus(error));
    int transparentIndex = NO_TRANSPARENT_COLOR;
    if (const Status status = ReadUpToFirstFrame(gif.get(), &transparentIndex); status != Status::Ok) {
        return DecodeFailure(status);
    }

    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colors || frame.Width <= 0 || frame.Height <= 0) return DecodeFailure(Status::UnknownImageFormat);
    // The image is the logical screen, grown if the first frame sticks out.
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width);
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height);
    Decoded decoded;
    decoded.status = CheckSourceSize(width, height);
    if (decoded.status != Status::Ok) return decoded;
    // Outside the first frame the image is transparent.
    decoded.status = AllocateBitmap(static_cast<int>(width), static_cast<int>(height), true, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;
    if (const Status status = ReadGifFrame(gif.get(), *colors, transparentIndex, decoded.bitmap); status != Status::Ok) {
        return DecodeFailure(status);
    }
    return decoded;
}

Decoded DecodeTiff(const char* path, bool wantProfile) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return DecodeFailure(Status::OutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), SilentTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), SilentTiffHandler, nullptr);
    // A hostile strip or tag cannot make libtiff take more than our image may.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxSourceBytes));
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path, "r", options.get()));
    if (!tiff) return DecodeFailure(Status::UnknownImageFormat);

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return DecodeFailure(Status::UnknownImageFormat);
    }
    Decoded decoded;
    decoded.status = CheckSourceSize(width, height);
    if (decoded.status != Status::Ok) return decoded;
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message)) return DecodeFailure(Status::UnknownImageFormat);
    if (wantProfile) {
        std::uint32_t size = 0;
        void* profile = nullptr;
        if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &profile) && profile) {
            const auto* bytes = static_cast<const std::uint8_t*>(profile);
            decoded.iccProfile.assign(bytes, bytes + size);
        }
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    // libtiff turns only some orientations itself; asked for the file's own,
    // it keeps the stored order, and the caller turns every one alike.
    decoded.orientation = orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
    const bool straight = KeepStraightAlpha(tiff.get());

    decoded.status = AllocateBitmap(static_cast<int>(width), static_cast<int>(height), false, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;
    // One 32-bit word per pixel, red in the low byte: R, G, B, A in memory
    // on the little-endian hosts we build for.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "TIFF words are read as bytes");
    auto* raster = reinterpret_cast<std::uint32_t*>(decoded.bitmap.pixels.get());
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, decoded.orientation, 1)) {
        // The header was fine, so the data is missing or damaged.
        return DecodeFailure(Status::GenericError);
    }
    RgbaToBgra(decoded.bitmap, !straight);
    return decoded;
}

}  // namespace imaging::posix
