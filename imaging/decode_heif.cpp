// HEIF and HEIC through libheif: the primary picture with the container's
// turns and mirroring applied by libheif (once; its EXIF orientation only
// describes them), its nclx colour or ICC profile brought to sRGB.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <libheif/heif.h>

#include "imaging/decoders_posix.h"
#include "imaging/size_limits.h"
#include "imaging/wide_colour.h"

namespace imaging::posix {

namespace {

// Deleters that let unique_ptr release each libheif object on every early return, each through
// libheif's matching free or release call.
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

// Maps libheif error codes to Status: failed allocation gives OutOfMemory, an unsupported feature
// or file type gives NotImplemented, and any other error, including damaged data, gives
// UnknownImageFormat.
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
    // Raw ICC bytes, left empty when none is wanted or present or the read fails, so empty always
    // means "no profile".
    std::vector<std::uint8_t> profile;
    CodedColour coded;
};

HeifColour ColourOf(const heif_image_handle* handle, bool wantProfile) {
    HeifColour colour;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Both ICC box kinds are fetched as raw bytes; a failed read clears the vector instead of
    // keeping a half-filled buffer.
    if (wantProfile && (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC)) {
        colour.profile.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (heif_image_handle_get_raw_color_profile(handle, colour.profile.data()).code != heif_error_Ok) {
            colour.profile.clear();
        }
    }
    // The nclx box is read even when a profile was taken; the caller prefers a non-empty profile,
    // so coded colour matters only without one.
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
        colour.coded = {static_cast<int>(nclx->color_primaries), static_cast<int>(nclx->transfer_characteristics)};
        // Only primaries and transfer are copied out before libheif's struct is freed.
        heif_nclx_color_profile_free(nclx);
    }
    return colour;
}

// 8-bit sRGB RGBA, copied as BGRA.
void CopyRgba8(const std::uint8_t* plane, int stride, const Bitmap& bitmap) {
    // Source rows advance by libheif's stride, which may be wider than width times four.
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* from = plane + static_cast<std::ptrdiff_t>(stride) * y;
        std::uint8_t* to = bitmap.Row(y);
        for (int x = 0; x < bitmap.width; ++x, from += 4, to += 4) {
            // Swaps bytes 0 and 2, so RGBA (10, 20, 30, 255) becomes BGRA (30, 20, 10, 255).
            to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = from[3];
        }
    }
}

// Samples of `bits` bits (8-bit RGBA, or 16-bit little-endian words for
// more) widened to 16 bits and converted row by row.
void ConvertRows(const std::uint8_t* plane, int stride, int bits, WideToSrgb& toSrgb, const Bitmap& bitmap) {
    // One 16-bit RGBA row, reused for every row of the picture.
    std::vector<std::uint16_t> row(std::size_t{4} * bitmap.width);
    // The largest sample value at this depth, e.g. 1023 for 10 bits.
    const std::uint32_t top = (1u << bits) - 1;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* from = plane + static_cast<std::ptrdiff_t>(stride) * y;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Above 8 bits the plane holds little-endian words, as asked for with RRGGBBAA_LE.
            const std::uint32_t value = bits == 8 ? from[i] : (from[2 * i] | from[2 * i + 1] << 8);
            // Clamps to top, then scales to 0..65535 rounding half up: a 10-bit 512 gives
            // (512·65535·2 + 1023) / 2046 = 32800.
            row[i] = static_cast<std::uint16_t>((std::min(value, top) * 65535 * 2 + top) / (2 * top));
        }
        toSrgb.ConvertRow(row.data(), bitmap.width, bitmap.Row(y));
    }
}

}  // namespace

// The context reads `bytes` in place, so they must stay valid until the context is freed at
// return; the later owners are declared after it and so are destroyed before it.
Decoded DecodeHeif(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) return DecodeFailure(Status::OutOfMemory);
    if (const heif_error read = heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr);
        read.code != heif_error_Ok) {
        return DecodeFailure(HeifStatus(read));
    }
    heif_image_handle* primary = nullptr;
    if (const heif_error got = heif_context_get_primary_image_handle(context.get(), &primary); got.code != heif_error_Ok) {
        return DecodeFailure(HeifStatus(got));
    }
    const std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(primary);
    Decoded decoded;
    // The header's size is checked first, so an oversized picture is refused before any decoding
    // work.
    decoded.status = CheckSourceSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    if (decoded.status != Status::Ok) return decoded;

    // Depth is at least 8; a 10-bit HEIC asks for 16-bit little-endian RGBA, an 8-bit one for
    // plain RGBA.
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(primary));
    const heif_chroma chroma = bits > 8 ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA;
    std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    if (!options) return DecodeFailure(Status::OutOfMemory);
    heif_image* decodedImage = nullptr;
    if (const heif_error error = heif_decode_image(primary, &decodedImage, heif_colorspace_RGB, chroma, options.get());
        error.code != heif_error_Ok) {
        return DecodeFailure(HeifStatus(error));
    }
    const std::unique_ptr<heif_image, HeifImageRelease> image(decodedImage);
    // The bitmap is sized from the decoded plane itself and that size is checked again before
    // allocating.
    const int width = heif_image_get_width(decodedImage, heif_channel_interleaved);
    const int height = heif_image_get_height(decodedImage, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decodedImage, heif_channel_interleaved, &stride);
    // A missing interleaved plane is treated as an unreadable file.
    if (plane == nullptr || CheckSourceSize(width, height) != Status::Ok) return DecodeFailure(Status::UnknownImageFormat);
    decoded.status = AllocateBitmap(width, height, false, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;

    // 8-bit samples with an ICC profile are left to the finishing step,
    // which converts every format's profile alike.
    HeifColour colour = ColourOf(primary, wantProfile);
    // 8-bit samples that are already sRGB, or that carry a profile, are copied unconverted; every
    // other case goes through WideToSrgb.
    if (bits == 8 && (!colour.profile.empty() || IsSrgb(colour.coded))) {
        CopyRgba8(plane, stride, decoded.bitmap);
        decoded.iccProfile = std::move(colour.profile);
        return decoded;
    }
    // A profile takes precedence over the nclx colour when building the conversion.
    WideToSrgb toSrgb = colour.profile.empty() ? WideToSrgb(colour.coded) : WideToSrgb(colour.profile);
    if (!toSrgb.Valid()) {
        // When the conversion cannot be built, a default CodedColour is used, so the samples are
        // still converted instead of the decode failing.
        WideToSrgb asSrgb(CodedColour{});
        ConvertRows(plane, stride, bits, asSrgb, decoded.bitmap);
    } else {
        ConvertRows(plane, stride, bits, toSrgb, decoded.bitmap);
    }
    // iccProfile stays empty here, since the pixels are already in sRGB.
    return decoded;
}

}  // namespace imaging::posix
