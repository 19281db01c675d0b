// JPEG through libjpeg(-turbo) for the Linux service: the header with its
// EXIF and ICC markers, then the pixels as BGRA, or CMYK as stored for the
// colour stage to finish.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/bitmap.h"
#include "imaging/decode/orientation.h"
#include "imaging/decode/posix/decoders_posix.h"
#include "imaging/size_limits.h"

// libjpeg reports errors by longjmp, which may leave any function that calls
// into it. Each such function below holds only plain data (pointers,
// integers) and does its setjmp itself; owners with destructors live in the
// caller, where no longjmp can skip them.

namespace imaging::posix {

namespace {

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

// A file that ends early is a read failure; anything else libjpeg refuses
// is not a JPEG we can read.
Status JpegFailure(const JpegReader& reader) {
    return reader.errors.truncated ? Status::GenericError : Status::UnknownImageFormat;
}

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
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return ExifOrientation(marker->data, marker->data_length);
        }
    }
    return 1;
}

// CMYK (and YCCK) files are read as stored, for the colour stage to finish;
// Adobe's (the ones with an Adobe marker) store inverted ink.
SampleLayout JpegLayout(const jpeg_decompress_struct& decompress) {
    const J_COLOR_SPACE source = decompress.jpeg_color_space;
    if (source != JCS_CMYK && source != JCS_YCCK) return SampleLayout::Bgra;
    return decompress.saw_Adobe_marker ? SampleLayout::InvertedCmyk : SampleLayout::Cmyk;
}

}  // namespace

Decoded DecodeJpeg(std::FILE* file, bool wantProfile) {
    JpegReader reader;
    if (!ReadJpegHeader(&reader, file, wantProfile)) return DecodeFailure(JpegFailure(reader));
    Decoded decoded;
    if (reader.profile) decoded.iccProfile.assign(reader.profile, reader.profile + reader.profileSize);
    decoded.orientation = JpegOrientation(reader.decompress);
    decoded.layout = JpegLayout(reader.decompress);
    const bool cmyk = decoded.layout != SampleLayout::Bgra;
    decoded.status =
        MakeSourceBitmap(reader.decompress.image_width, reader.decompress.image_height, false, &decoded.bitmap,
                         [&](const Bitmap& bitmap) {
                             return ReadJpegPixels(&reader, &bitmap, cmyk) ? Status::Ok : JpegFailure(reader);
                         });
    return decoded;
}

}  // namespace imaging::posix
