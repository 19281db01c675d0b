// JPEG XL through libjxl: the whole picture (every frame composited, as
// libjxl hands it over), turned upright by libjxl as its header says, in
// 16-bit samples brought to sRGB. Pictures coded in XYB are converted to sRGB
// by libjxl itself, HDR ones tone-mapped by it to SDR white.
#include <memory>
#include <new>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB

#include "imaging/bitmap.h"
#include "imaging/decode/posix/decoders_posix.h"
#include "imaging/decode/wide_colour.h"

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

using JxlDecoderOwner = std::unique_ptr<JxlDecoder, JxlDecoderDestroyer>;

// The decoder over the file's bytes, asked for the events read below.
Status StartJxl(const std::uint8_t* bytes, std::size_t size, JxlDecoderOwner* decoder) {
    decoder->reset(JxlDecoderCreate(nullptr));
    if (!*decoder) return Status::OutOfMemory;
    JxlDecoder* jxl = decoder->get();
    if (JxlDecoderSubscribeEvents(jxl, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(jxl, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(jxl, bytes, size) != JXL_DEC_SUCCESS) {
        return Status::GenericError;
    }
    JxlDecoderCloseInput(jxl);
    return Status::Ok;
}

// The next event; Ok unless the file ends early or libjxl cannot read it.
Status NextEvent(JxlDecoder* jxl, JxlDecoderStatus* event) {
    *event = JxlDecoderProcessInput(jxl);
    if (*event == JXL_DEC_NEED_MORE_INPUT) return Status::GenericError;  // the file ends early
    if (*event == JXL_DEC_ERROR || *event == JXL_DEC_SUCCESS) return Status::UnknownImageFormat;
    return Status::Ok;
}

Status ReadBasicInfo(JxlDecoder* jxl, JxlBasicInfo* info) {
    for (;;) {
        JxlDecoderStatus event = JXL_DEC_SUCCESS;
        if (const Status status = NextEvent(jxl, &event); status != Status::Ok) return status;
        if (event == JXL_DEC_BASIC_INFO) {
            return JxlDecoderGetBasicInfo(jxl, info) == JXL_DEC_SUCCESS ? Status::Ok : Status::UnknownImageFormat;
        }
    }
}

// 16-bit samples, grey and alpha or RGBA; where libjxl converts the colour
// itself (XYB pictures), sRGB, with HDR tone-mapped onto SDR white.
JxlPixelFormat AskForSrgb(JxlDecoder* jxl, const JxlBasicInfo& info) {
    const bool grey = info.num_color_channels == 1;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, grey);
    JxlDecoderSetPreferredColorProfile(jxl, &srgb);
    JxlDecoderSetDesiredIntensityTarget(jxl, kSdrWhiteNits);
    return JxlPixelFormat{grey ? 2u : 4u, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
}

// Samples in `format` for libjxl to write the whole picture into.
Status GiveSampleBuffer(JxlDecoder* jxl, const JxlPixelFormat& format, std::vector<std::uint16_t>* samples) {
    std::size_t bytesNeeded = 0;
    if (JxlDecoderImageOutBufferSize(jxl, &format, &bytesNeeded) != JXL_DEC_SUCCESS) return Status::UnknownImageFormat;
    try {
        samples->resize(bytesNeeded / sizeof(std::uint16_t));
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    if (JxlDecoderSetImageOutBuffer(jxl, &format, samples->data(), bytesNeeded) != JXL_DEC_SUCCESS) {
        return Status::GenericError;
    }
    return Status::Ok;
}

// The events after the basic information: the colour, the buffer, then the
// whole picture, converted into `bitmap`.
Status ReadPixels(JxlDecoder* jxl, const JxlPixelFormat& format, const Bitmap& bitmap) {
    std::vector<std::uint16_t> samples;
    std::unique_ptr<WideToSrgb> toSrgb;
    for (;;) {
        JxlDecoderStatus event = JXL_DEC_SUCCESS;
        if (const Status status = NextEvent(jxl, &event); status != Status::Ok) return status;
        if (event == JXL_DEC_COLOR_ENCODING) {
            if (format.num_channels == 4) toSrgb = ColourConversion(jxl);
        } else if (event == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (const Status given = GiveSampleBuffer(jxl, format, &samples); given != Status::Ok) return given;
        } else if (event == JXL_DEC_FULL_IMAGE) {
            ConvertRows(samples, static_cast<int>(format.num_channels), toSrgb.get(), bitmap);
            return Status::Ok;
        }
    }
}

}  // namespace

Decoded DecodeJxl(const std::uint8_t* bytes, std::size_t size, bool /*wantProfile*/) {
    JxlDecoderOwner decoder;
    JxlBasicInfo info{};
    Status status = StartJxl(bytes, size, &decoder);
    if (status == Status::Ok) status = ReadBasicInfo(decoder.get(), &info);
    if (status != Status::Ok) return DecodeFailure(status);
    const JxlPixelFormat format = AskForSrgb(decoder.get(), info);
    // libjxl turns the picture upright: the shown size is the one to allocate.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    Decoded decoded;
    decoded.status =
        MakeSourceBitmap(turned ? info.ysize : info.xsize, turned ? info.xsize : info.ysize, false, &decoded.bitmap,
                         [&](const Bitmap& bitmap) { return ReadPixels(decoder.get(), format, bitmap); });
    return decoded;
}

}  // namespace imaging::posix
