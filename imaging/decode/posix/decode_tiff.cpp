// TIFF through libtiff for the Linux service: the first directory's
// picture as BGRA with straight alpha, in stored order, its orientation and
// ICC profile beside it.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "imaging/bitmap.h"
#include "imaging/decode/posix/decoders_posix.h"
#include "imaging/size_limits.h"

namespace imaging::posix {

namespace {

int SilentTiffHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: nothing goes to stderr
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffOwner = std::unique_ptr<TIFF, TiffCloser>;
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Opened silent, and kept to our size rule: a hostile strip or tag cannot
// make libtiff take more than our image may.
Status OpenTiff(const char* path, TiffOwner* tiff) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return Status::OutOfMemory;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), SilentTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), SilentTiffHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxSourceBytes));
    tiff->reset(TIFFOpenExt(path, "r", options.get()));
    return *tiff ? Status::Ok : Status::UnknownImageFormat;
}

void ReadTiffProfile(TIFF* tiff, std::vector<std::uint8_t>* profile) {
    std::uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) && data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        profile->assign(bytes, bytes + size);
    }
}

// libtiff turns only some orientations itself; asked for the file's own,
// it keeps the stored order, and the caller turns every one alike.
int TiffOrientation(TIFF* tiff) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
}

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

// The pixels in stored order, `orientation` being the file's own.
Status ReadTiffPixels(TIFF* tiff, int orientation, const Bitmap& bitmap) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) return Status::UnknownImageFormat;
    const bool straight = KeepStraightAlpha(tiff);
    // One 32-bit word per pixel, red in the low byte: R, G, B, A in memory
    // on the little-endian hosts we build for.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "TIFF words are read as bytes");
    auto* raster = reinterpret_cast<std::uint32_t*>(bitmap.pixels.get());
    if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(bitmap.width),
                                   static_cast<std::uint32_t>(bitmap.height), raster, orientation, 1)) {
        // The header was fine, so the data is missing or damaged.
        return Status::GenericError;
    }
    RgbaToBgra(bitmap, !straight);
    return Status::Ok;
}

}  // namespace

Decoded DecodeTiff(const char* path, bool wantProfile) {
    TiffOwner tiff;
    if (const Status opened = OpenTiff(path, &tiff); opened != Status::Ok) return DecodeFailure(opened);
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return DecodeFailure(Status::UnknownImageFormat);
    }
    Decoded decoded;
    if (wantProfile) ReadTiffProfile(tiff.get(), &decoded.iccProfile);
    decoded.orientation = TiffOrientation(tiff.get());
    decoded.status = MakeSourceBitmap(width, height, false, &decoded.bitmap, [&](const Bitmap& bitmap) {
        return ReadTiffPixels(tiff.get(), decoded.orientation, bitmap);
    });
    return decoded;
}

}  // namespace imaging::posix
