// JPEG XL through libjxl: the whole picture (every frame composited, as
// libjxl hands it over), turned upright by libjxl as its header says, in
// 16-bit samples brought to sRGB. Pictures coded in XYB are converted to sRGB
// by libjxl itself, HDR ones tone-mapped by it to SDR white.
#include <memory>
#include <new>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB

#include "imaging/decoders_posix.h"
#include "imaging/size_limits.h"
#include "imaging/wide_colour.h"

namespace imaging::posix {

namespace {

struct JxlDecoderDestroyer {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// SDR's reference white, the peak libjxl maps HDR pictures onto.
constexpr float kSdrWhiteNits = 203.0f;

// The coded colour of an enumerated JPEG XL colour encoding; false for
// one that only an ICC profile describes.
bool CodedColourOf(const JxlColorEncoding& encoding, CodedColour* coded) {
    if (encoding.color_space != JXL_COLOR_SPACE_RGB) return false;
    if (encoding.primaries == JXL_PRIMARIES_SRGB && encoding.white_point == JXL_WHITE_POINT_D65) {
        coded->primaries = 1;
    } else if (encoding.primaries == JXL_PRIMARIES_2100 && encoding.white_point == JXL_WHITE_POINT_D65) {
        coded->primaries = 9;
    } else if (encoding.primaries == JXL_PRIMARIES_P3) {
        coded->primaries = encoding.white_point == JXL_WHITE_POINT_D65 ? 12 : 11;
    } else {
        return false;
    }
    switch (encoding.transfer_function) {
    case JXL_TRANSFER_FUNCTION_709: coded->transfer = 1; return true;
    case JXL_TRANSFER_FUNCTION_LINEAR: coded->transfer = 8; return true;
    case JXL_TRANSFER_FUNCTION_SRGB: coded->transfer = 13; return true;
    case JXL_TRANSFER_FUNCTION_PQ: coded->transfer = 16; return true;
    case JXL_TRANSFER_FUNCTION_HLG: coded->transfer = 18; return true;
    default: return false;
    }
}

// The samples' colour, as libjxl reports it once it has been asked for sRGB.
std::unique_ptr<WideToSrgb> ColourConversion(JxlDecoder* decoder) {
    JxlColorEncoding encoding;
    CodedColour coded;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        CodedColourOf(encoding, &coded)) {
        return std::make_unique<WideToSrgb>(coded);
    }
    std::size_t size = 0;
    std::vector<std::uint8_t> profile;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS) {
        profile.resize(size);
        if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
            JXL_DEC_SUCCESS) {
            profile.clear();
        }
    }
    return std::make_unique<WideToSrgb>(profile);
}

// 16-bit grey-alpha or RGBA samples to BGRA through the conversion (grey
// pictures stay as their samples say).
void ConvertRows(const std::vector<std::uint16_t>& samples, int channels, WideToSrgb* toSrgb, const Bitmap& bitmap) {
    std::vector<std::uint16_t> rgba(std::size_t{4} * bitmap.width);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint16_t* from = samples.data() + static_cast<std::size_t>(channels) * bitmap.width * y;
        std::uint8_t* to = bitmap.Row(y);
        if (channels == 4 && toSrgb && toSrgb->Valid()) {
            toSrgb->ConvertRow(from, bitmap.width, to);
            continue;
        }
        for (int x = 0; x < bitmap.width; ++x, to += 4) {
            const std::uint16_t* pixel = from + static_cast<std::ptrdiff_t>(channels) * x;
            const bool grey = channels == 2;
            to[0] = EightBitsOf(pixel[grey ? 0 : 2]);
            to[1] = EightBitsOf(pixel[grey ? 0 : 1]);
            to[2] = EightBitsOf(pixel[0]);
            to[3] = EightBitsOf(pixel[grey ? 1 : 3]);
        }
    }
}

}  // namespace

Decoded DecodeJxl(const std::uint8_t* bytes, std::size_t size, bool /*wantProfile*/) {
    std::unique_ptr<JxlDecoder, JxlDecoderDestroyer> decoder(JxlDecoderCreate(nullptr));
    if (!decoder) return DecodeFailure(Status::OutOfMemory);
    JxlDecoder* jxl = decoder.get();
    if (JxlDecoderSubscribeEvents(jxl, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(jxl, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(jxl, bytes, size) != JXL_DEC_SUCCESS) {
        return DecodeFailure(Status::GenericError);
    }
    JxlDecoderCloseInput(jxl);

    Decoded decoded;
    JxlPixelFormat format{4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint16_t> samples;
    std::unique_ptr<WideToSrgb> toSrgb;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(jxl);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(jxl, &info) != JXL_DEC_SUCCESS) return DecodeFailure(Status::UnknownImageFormat);
            decoded.status = CheckSourceSize(info.xsize, info.ysize);
            if (decoded.status != Status::Ok) return decoded;
            if (info.num_color_channels == 1) format.num_channels = 2;
            // Where libjxl converts the colour itself (XYB pictures), sRGB,
            // with HDR tone-mapped onto SDR white.
            JxlColorEncoding srgb;
            JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
            JxlDecoderSetPreferredColorProfile(jxl, &srgb);
            JxlDecoderSetDesiredIntensityTarget(jxl, kSdrWhiteNits);
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            if (format.num_channels == 4) toSrgb = ColourConversion(jxl);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t bytesNeeded = 0;
            if (JxlDecoderImageOutBufferSize(jxl, &format, &bytesNeeded) != JXL_DEC_SUCCESS) {
                return DecodeFailure(Status::UnknownImageFormat);
            }
            JxlBasicInfo info;
            JxlDecoderGetBasicInfo(jxl, &info);
            // libjxl turns the picture upright: the shown size is the one to allocate.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            decoded.status = AllocateBitmap(static_cast<int>(turned ? info.ysize : info.xsize),
                                            static_cast<int>(turned ? info.xsize : info.ysize), false, &decoded.bitmap);
            if (decoded.status != Status::Ok) return decoded;
            try {
                samples.resize(bytesNeeded / sizeof(std::uint16_t));
            } catch (const std::bad_alloc&) {
                return DecodeFailure(Status::OutOfMemory);
            }
            if (JxlDecoderSetImageOutBuffer(jxl, &format, samples.data(), bytesNeeded) != JXL_DEC_SUCCESS) {
                return DecodeFailure(Status::GenericError);
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            ConvertRows(samples, static_cast<int>(format.num_channels), toSrgb.get(), decoded.bitmap);
            return decoded;
        } else if (status == JXL_DEC_NEED_MORE_INPUT) {
            return DecodeFailure(Status::GenericError);  // the file ends early
        } else if (status == JXL_DEC_ERROR || status == JXL_DEC_SUCCESS) {
            return DecodeFailure(Status::UnknownImageFormat);
        }
    }
}

}  // namespace imaging::posix
