// WebP through libwebp: the still picture or the first frame of an
// animation on a transparent canvas, with its EXIF and ICCP chunks.
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "imaging/bitmap.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/orientation.h"

namespace imaging {

namespace {

// Lets the unique_ptr free the demuxer through libwebp's own delete function, so each early return
// in DecodeWebP releases it.
struct WebPDemuxerDelete {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// Data cut short counts as a generic error, and any failure other than memory counts as an unknown
// format.
Status WebPStatus(VP8StatusCode code) {
    switch (code) {
    case VP8_STATUS_OK: return Status::Ok;
    case VP8_STATUS_OUT_OF_MEMORY: return Status::OutOfMemory;
    case VP8_STATUS_NOT_ENOUGH_DATA: return Status::GenericError;
    default: return Status::UnknownImageFormat;
    }
}

// Decodes one bitstream straight into memory the caller owns, at the caller's stride. `targetSize`
// is the room from `target` to the end of the buffer, not the size of the whole bitmap.
VP8StatusCode DecodeWebPInto(const std::uint8_t* data, std::size_t size, std::uint8_t* target, std::size_t targetSize,
                             std::ptrdiff_t stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    config.output.colorspace = MODE_BGRA;  // straight alpha, 0xff where the source has none
    // libwebp writes into the bitmap instead of allocating, so the pixels stay where the bitmap
    // already holds them.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = target;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = targetSize;
    const VP8StatusCode code = WebPDecode(data, size, &config);
    // Runs after success and failure alike. With external memory the bitmap's pixels are left in
    // place.
    WebPFreeDecBuffer(&config.output);
    return code;
}

// The bitmap was sized from the features' width and height, so the picture fills it from its first
// byte.
Status DecodeStill(const std::uint8_t* bytes, std::size_t size, const Bitmap& bitmap) {
    return WebPStatus(DecodeWebPInto(bytes, size, bitmap.pixels.get(), bitmap.ByteCount(), bitmap.Stride()));
}

// First frame only, placed on the canvas.
Status DecodeFirstFrame(WebPDemuxer* demuxer, const Bitmap& bitmap) {
    WebPIterator frame;
    // Frames are numbered from 1. `frame.fragment` is that frame's own bitstream within the file's
    // bytes.
    if (!WebPDemuxGetFrame(demuxer, 1, &frame)) return Status::UnknownImageFormat;
    // Byte offset of the frame's top-left corner on the canvas, at 4 bytes per BGRA pixel. With a
    // stride of 400, x 10 and y 3, it is 3*400 + 40 = 1240, and the room passed below shrinks by
    // the same amount.
    const std::ptrdiff_t offset = frame.y_offset * bitmap.Stride() + std::ptrdiff_t{4} * frame.x_offset;
    const VP8StatusCode code = DecodeWebPInto(frame.fragment.bytes, frame.fragment.size, bitmap.pixels.get() + offset,
                                              bitmap.ByteCount() - static_cast<std::size_t>(offset), bitmap.Stride());
    WebPDemuxReleaseIterator(&frame);
    return WebPStatus(code);
}

// The EXIF orientation and (when wanted) the ICC profile, from their chunks.
void ReadWebPMetadata(WebPDemuxer* demuxer, bool wantProfile, Decoded* decoded) {
    const std::uint32_t flags = WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demuxer, "EXIF", 1, &chunk)) {
        decoded->orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (wantProfile && (flags & ICCP_FLAG) && WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
        // The bytes are copied because they belong to the demuxer, which DecodeWebP frees when it
        // returns.
        decoded->iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

}  // namespace

Decoded DecodeWebP(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    WebPBitstreamFeatures features;
    if (const VP8StatusCode code = WebPGetFeatures(bytes, size, &features); code != VP8_STATUS_OK) {
        return DecodeFailure(WebPStatus(code));
    }
    const WebPData data{bytes, size};
    std::unique_ptr<WebPDemuxer, WebPDemuxerDelete> demuxer(WebPDemux(&data));
    // WebPGetFeatures already accepted the header, so a demuxer that fails on a still picture is
    // reported as a generic error, and on an animation as an unknown format.
    if (!demuxer) return DecodeFailure(features.has_animation ? Status::UnknownImageFormat : Status::GenericError);
    int width = features.width, height = features.height;
    // An animation's frames can be smaller than its canvas. The bitmap takes the canvas sides, and
    // the first frame is written at its own offset.
    if (features.has_animation) {
        width = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH));
        height = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT));
    }
    Decoded decoded;
    ReadWebPMetadata(demuxer.get(), wantProfile, &decoded);
    // An animation's canvas is transparent where its first frame is not.
    decoded.status =
        MakeSourceBitmap(width, height, features.has_animation, &decoded.bitmap, [&](const Bitmap& bitmap) {
            // Animations decode the first frame's fragment through the demuxer. Stills decode the
            // whole file's bytes.
            return features.has_animation ? DecodeFirstFrame(demuxer.get(), bitmap) : DecodeStill(bytes, size, bitmap);
        });
    return decoded;
}

}  // namespace imaging
