// AVIF through libavif (with dav1d): the primary picture as named steps,
// its coded colour or ICC profile brought to sRGB, cut to its clean
// aperture, its irot and imir turned into the one orientation the finishing
// step applies.
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <avif/avif.h>

#include "imaging/bitmap.h"
#include "imaging/decode/posix/decoders_posix.h"
#include "imaging/decode/wide_colour.h"

namespace imaging::posix {

namespace {

struct AvifDecoderDestroy {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using AvifDecoderOwner = std::unique_ptr<avifDecoder, AvifDecoderDestroy>;

Status AvifStatus(avifResult result) {
    switch (result) {
    case AVIF_RESULT_OK: return Status::Ok;
    case AVIF_RESULT_OUT_OF_MEMORY: return Status::OutOfMemory;
    case AVIF_RESULT_TRUNCATED_DATA: return Status::GenericError;
    default: return Status::UnknownImageFormat;
    }
}

// The EXIF orientation that shows what irot (a turn anticlockwise by angle
// x 90 degrees) followed by imir (mode 0 swaps top and bottom, mode 1 left
// and right) shows. The EXIF block inside an AVIF only describes these
// boxes; they are what a reader applies.
int OrientationOf(const avifImage& image) {
    const int angle = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle & 3 : 0;
    const int mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) ? 1 + (image.imir.mode & 1) : 0;
    static constexpr int kOrientation[4][3] = {
        // none, top-bottom, left-right
        {1, 4, 2},  // no turn
        {8, 5, 7},  // a quarter anticlockwise
        {3, 2, 4},  // half a turn
        {6, 7, 5},  // a quarter clockwise
    };
    return kOrientation[angle][mirror];
}

// libavif's own arithmetic rounds each sample to the nearest level; the
// libyuv path it takes by default is a level off in one sample in six, which
// a wide-gamut profile can make eleven.
void SetDefaults(avifRGBImage* rgb, const avifImage& image) {
    avifRGBImageSetDefaults(rgb, &image);
    rgb->avoidLibYUV = AVIF_TRUE;
}

// 8-bit sRGB straight into the bitmap.
Status ConvertSrgb(const avifImage& image, const Bitmap& bitmap) {
    avifRGBImage rgb;
    SetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    rgb.pixels = bitmap.pixels.get();
    rgb.rowBytes = static_cast<std::uint32_t>(bitmap.Stride());
    return AvifStatus(avifImageYUVToRGB(&image, &rgb));
}

// Anything else through 16-bit samples and lcms2.
Status ConvertWide(const avifImage& image, WideToSrgb& toSrgb, const Bitmap& bitmap) {
    avifRGBImage rgb;
    SetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 16;
    std::vector<std::uint16_t> samples;
    try {
        samples.resize(std::size_t{4} * image.width * image.height);
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    rgb.pixels = reinterpret_cast<std::uint8_t*>(samples.data());
    rgb.rowBytes = 8 * image.width;
    if (const avifResult result = avifImageYUVToRGB(&image, &rgb); result != AVIF_RESULT_OK) return AvifStatus(result);
    for (int y = 0; y < bitmap.height; ++y) {
        toSrgb.ConvertRow(samples.data() + std::size_t{4} * image.width * y, bitmap.width, bitmap.Row(y));
    }
    return Status::Ok;
}

// 8-bit straight samples with an ICC profile are left to the finishing
// step, which converts every format's profile alike; anything deeper goes
// through 16 bits and lcms2 here. So does premultiplied alpha, made straight
// at 16 bits: at 8, rounding the samples and then their quotient puts a
// pixel's share of the scene up to two levels off.
Status ConvertPixels(const avifImage& image, bool wantProfile, const Bitmap& bitmap,
                     std::vector<std::uint8_t>* iccProfile) {
    const bool hasProfile = wantProfile && image.icc.size > 0;
    const CodedColour coded{static_cast<int>(image.colorPrimaries), static_cast<int>(image.transferCharacteristics)};
    if (image.depth == 8 && !image.alphaPremultiplied && (image.icc.size > 0 || IsSrgb(coded))) {
        if (hasProfile) iccProfile->assign(image.icc.data, image.icc.data + image.icc.size);
        return ConvertSrgb(image, bitmap);
    }
    WideToSrgb toSrgb = hasProfile
                            ? WideToSrgb(std::vector<std::uint8_t>(image.icc.data, image.icc.data + image.icc.size))
                            : WideToSrgb(coded);
    if (!toSrgb.Valid()) {
        WideToSrgb asSrgb(CodedColour{});
        return ConvertWide(image, asSrgb, bitmap);
    }
    return ConvertWide(image, toSrgb, bitmap);
}

// The clean aperture (clap) is the part of the coded picture to show, cut
// before it is turned. One that no whole rectangle of pixels meets (libavif
// says which) is not applied.
Status CropToCleanAperture(const avifImage& image, Bitmap* bitmap) {
    if (!(image.transformFlags & AVIF_TRANSFORM_CLAP)) return Status::Ok;
    avifCropRect rect{};
    avifDiagnostics diagnostics{};
    if (!avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height, image.yuvFormat,
                                             &diagnostics) ||
        rect.width == 0 || rect.height == 0 || rect.x + rect.width > image.width ||
        rect.y + rect.height > image.height || (rect.width == image.width && rect.height == image.height)) {
        return Status::Ok;
    }
    Bitmap cropped;
    const Status allocated =
        AllocateBitmap(static_cast<int>(rect.width), static_cast<int>(rect.height), false, &cropped);
    if (allocated != Status::Ok) return allocated;
    for (int y = 0; y < cropped.height; ++y) {
        std::memcpy(cropped.Row(y), bitmap->Row(static_cast<int>(rect.y) + y) + std::ptrdiff_t{4} * rect.x,
                    static_cast<std::size_t>(cropped.Stride()));
    }
    *bitmap = std::move(cropped);
    return Status::Ok;
}

// The decoder over the file's bytes, its primary picture's header parsed:
// its size, colour and transformations, none of its pixels yet.
Status ParseAvif(const std::uint8_t* bytes, std::size_t size, AvifDecoderOwner* decoder) {
    decoder->reset(avifDecoderCreate());
    if (!*decoder) return Status::OutOfMemory;
    (*decoder)->maxThreads = 2;
    (*decoder)->ignoreXMP = AVIF_TRUE;
    // Phones and editors write files that bend the letter of the format
    // (a missing pixi box, a clean aperture off by one); viewers show them.
    (*decoder)->strictFlags = AVIF_STRICT_DISABLED;
    if (avifDecoderSetIOMemory(decoder->get(), bytes, size) != AVIF_RESULT_OK) return Status::GenericError;
    return AvifStatus(avifDecoderParse(decoder->get()));
}

// The primary picture decoded and converted into `bitmap`, which has the
// size its header gave (libavif scales a coded picture of another size to
// it; anything else would not fit the bitmap).
Status DecodePrimary(avifDecoder* decoder, const Bitmap& bitmap, bool wantProfile,
                     std::vector<std::uint8_t>* iccProfile) {
    if (const avifResult next = avifDecoderNextImage(decoder); next != AVIF_RESULT_OK) {
        return next == AVIF_RESULT_OUT_OF_MEMORY ? Status::OutOfMemory : Status::GenericError;
    }
    const avifImage& image = *decoder->image;
    if (image.width != static_cast<std::uint32_t>(bitmap.width) ||
        image.height != static_cast<std::uint32_t>(bitmap.height)) {
        return Status::GenericError;
    }
    return ConvertPixels(image, wantProfile, bitmap, iccProfile);
}

}  // namespace

Decoded DecodeAvif(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    AvifDecoderOwner decoder;
    if (const Status parsed = ParseAvif(bytes, size, &decoder); parsed != Status::Ok) return DecodeFailure(parsed);
    const avifImage& header = *decoder->image;
    Decoded decoded;
    decoded.status = MakeSourceBitmap(header.width, header.height, false, &decoded.bitmap, [&](const Bitmap& bitmap) {
        return DecodePrimary(decoder.get(), bitmap, wantProfile, &decoded.iccProfile);
    });
    const avifImage& image = *decoder->image;
    if (decoded.status == Status::Ok) decoded.status = CropToCleanAperture(image, &decoded.bitmap);
    if (decoded.status != Status::Ok) return DecodeFailure(decoded.status);
    decoded.orientation = OrientationOf(image);
    return decoded;
}

}  // namespace imaging::posix
