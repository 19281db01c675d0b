// GIF through giflib for the Linux service: the first frame on the logical
// screen, palette indices to BGRA, the transparent index clear.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "imaging/bitmap.h"
#include "imaging/decode/posix/decoders_posix.h"

namespace imaging::posix {

namespace {

int ReadGifData(GifFileType* gif, GifByteType* buffer, int length) {
    return static_cast<int>(
        std::fread(buffer, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(gif->UserData)));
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

}  // namespace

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
    // The image is the logical screen, grown if the first frame sticks out;
    // outside the first frame it is transparent.
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width);
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height);
    Decoded decoded;
    decoded.status = MakeSourceBitmap(width, height, true, &decoded.bitmap, [&](const Bitmap& bitmap) {
        return ReadGifFrame(gif.get(), *colors, transparentIndex, bitmap);
    });
    return decoded;
}

}  // namespace imaging::posix
