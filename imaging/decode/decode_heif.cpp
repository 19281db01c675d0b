// HEIF and AVIF through libheif: the primary picture with the container's
// turns, mirroring and crop applied by libheif (once; an EXIF orientation
// inside only describes them), premultiplied alpha made straight, its nclx
// colour or ICC profile brought to sRGB.
#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <libheif/heif.h>

#include "imaging/bitmap.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/wide_colour.h"
#include "imaging/size_limits.h"

namespace imaging {

namespace {

struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

Status HeifStatus(const heif_error& error) {
    switch (error.code) {
    case heif_error_Ok: return Status::Ok;
    case heif_error_Memory_allocation_error: return Status::OutOfMemory;
    case heif_error_Unsupported_feature:
    case heif_error_Unsupported_filetype: return Status::NotImplemented;
    default: return Status::UnknownImageFormat;
    }
}

// The colour of the primary picture: an ICC profile when there is one and
// it is wanted, else its nclx box, else sRGB as H.273's "unspecified".
struct HeifColour {
    std::vector<std::uint8_t> profile;
    CodedColour coded;
};

HeifColour ColourOf(const heif_image_handle* handle, bool wantProfile) {
    HeifColour colour;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (wantProfile && (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC)) {
        colour.profile.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (heif_image_handle_get_raw_color_profile(handle, colour.profile.data()).code != heif_error_Ok) {
            colour.profile.clear();
        }
    }
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error read = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    if (read.code == heif_error_Ok && nclx) {
        colour.coded = {static_cast<int>(nclx->color_primaries), static_cast<int>(nclx->transfer_characteristics)};
    }
    // Ours even when the read failed: an nclx box with values libheif does
    // not know is handed over half filled, with the error.
    if (nclx) heif_nclx_color_profile_free(nclx);
    return colour;
}

// The decoded samples: interleaved R, G, B, A of `bits` bits, one byte each
// for 8, else 16-bit little-endian words.
struct HeifPlane {
    int width = 0;
    int height = 0;
    const std::uint8_t* samples = nullptr;
    int stride = 0;
    int bits = 8;
    bool premultiplied = false;
};

// 8-bit sRGB RGBA with straight alpha, copied as BGRA.
void CopyRgba8(const HeifPlane& plane, const Bitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* from = plane.samples + static_cast<std::ptrdiff_t>(plane.stride) * y;
        std::uint8_t* to = bitmap.Row(y);
        for (int x = 0; x < bitmap.width; ++x, from += 4, to += 4) {
            to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = from[3];
        }
    }
}

// Premultiplied (associated) samples hold colour x alpha in their coded
// values; the colour is that divided by the alpha, nearest level, none
// where the alpha is none.
void Unpremultiply(std::uint16_t* rgba, int width) {
    for (int x = 0; x < width; ++x, rgba += 4) {
        const std::uint64_t alpha = rgba[3];
        if (alpha == 65535) continue;
        for (int c = 0; c < 3; ++c) {
            rgba[c] = alpha == 0 ? 0
                                 : static_cast<std::uint16_t>(std::min<std::uint64_t>(
                                       (rgba[c] * std::uint64_t{65535} * 2 + alpha) / (2 * alpha), 65535));
        }
    }
}

// Samples widened to 16 bits (v x 65535 / (2^bits - 1), rounded), made
// straight, and converted row by row.
void ConvertRows(const HeifPlane& plane, WideToSrgb& toSrgb, const Bitmap& bitmap) {
    std::vector<std::uint16_t> row(std::size_t{4} * bitmap.width);
    const std::uint32_t top = (1u << plane.bits) - 1;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* from = plane.samples + static_cast<std::ptrdiff_t>(plane.stride) * y;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::uint32_t value = plane.bits == 8 ? from[i] : (from[2 * i] | from[2 * i + 1] << 8);
            row[i] = static_cast<std::uint16_t>((std::min(value, top) * 65535 * 2 + top) / (2 * top));
        }
        if (plane.premultiplied) Unpremultiply(row.data(), bitmap.width);
        toSrgb.ConvertRow(row.data(), bitmap.width, bitmap.Row(y));
    }
}

// 8-bit straight samples with an ICC profile are left to the finishing
// step, which converts every format's profile alike; anything else goes
// through 16 bits and lcms2 here.
void ConvertPixels(const HeifPlane& plane, HeifColour colour, const Bitmap& bitmap,
                   std::vector<std::uint8_t>* iccProfile) {
    if (plane.bits == 8 && !plane.premultiplied && (!colour.profile.empty() || IsSrgb(colour.coded))) {
        CopyRgba8(plane, bitmap);
        *iccProfile = std::move(colour.profile);
        return;
    }
    WideToSrgb toSrgb = colour.profile.empty() ? WideToSrgb(colour.coded) : WideToSrgb(colour.profile);
    if (!toSrgb.Valid()) {
        WideToSrgb asSrgb(CodedColour{});
        ConvertRows(plane, asSrgb, bitmap);
    } else {
        ConvertRows(plane, toSrgb, bitmap);
    }
}

using HeifContextOwner = std::unique_ptr<heif_context, HeifContextFree>;
using HeifHandleOwner = std::unique_ptr<heif_image_handle, HeifHandleRelease>;
using HeifImageOwner = std::unique_ptr<heif_image, HeifImageRelease>;

// The container read from memory and its primary picture found, nothing
// decoded yet.
Status ReadPrimary(const std::uint8_t* bytes, std::size_t size, HeifContextOwner* context, HeifHandleOwner* handle) {
    context->reset(heif_context_alloc());
    if (!*context) return Status::OutOfMemory;
    if (const heif_error read = heif_context_read_from_memory_without_copy(context->get(), bytes, size, nullptr);
        read.code != heif_error_Ok) {
        return HeifStatus(read);
    }
    heif_image_handle* primary = nullptr;
    const heif_error got = heif_context_get_primary_image_handle(context->get(), &primary);
    handle->reset(primary);
    return HeifStatus(got);
}

// The primary picture decoded by libheif as interleaved RGBA, 8 bits or,
// for deeper pictures, 16.
Status DecodePlane(heif_image_handle* primary, HeifImageOwner* image, HeifPlane* plane) {
    plane->bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(primary));
    const heif_chroma chroma = plane->bits > 8 ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA;
    std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    if (!options) return Status::OutOfMemory;
    heif_image* decodedImage = nullptr;
    const heif_error error = heif_decode_image(primary, &decodedImage, heif_colorspace_RGB, chroma, options.get());
    image->reset(decodedImage);
    if (error.code != heif_error_Ok) return HeifStatus(error);
    plane->width = heif_image_get_width(decodedImage, heif_channel_interleaved);
    plane->height = heif_image_get_height(decodedImage, heif_channel_interleaved);
    plane->samples = heif_image_get_plane_readonly(decodedImage, heif_channel_interleaved, &plane->stride);
    if (plane->samples == nullptr) return Status::UnknownImageFormat;
    plane->premultiplied =
        heif_image_handle_has_alpha_channel(primary) && heif_image_is_premultiplied_alpha(decodedImage);
    return Status::Ok;
}

}  // namespace

Decoded DecodeHeif(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    HeifContextOwner context;
    HeifHandleOwner handle;
    if (const Status read = ReadPrimary(bytes, size, &context, &handle); read != Status::Ok) return DecodeFailure(read);
    // libheif allocates as it decodes: the size rule first, on the size the
    // container gives, and again below on the size decoded.
    const Status claimed =
        CheckSourceSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (claimed != Status::Ok) return DecodeFailure(claimed);
    HeifImageOwner image;
    HeifPlane plane;
    if (const Status made = DecodePlane(handle.get(), &image, &plane); made != Status::Ok) return DecodeFailure(made);
    Decoded decoded;
    decoded.status = MakeSourceBitmap(plane.width, plane.height, false, &decoded.bitmap, [&](const Bitmap& bitmap) {
        ConvertPixels(plane, ColourOf(handle.get(), wantProfile), bitmap, &decoded.iccProfile);
        return Status::Ok;
    });
    return decoded;
}

}  // namespace imaging
