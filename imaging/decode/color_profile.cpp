// Colour conversion for both image services, through lcms2 contexts of its own.
#include "imaging/decode/color_profile.h"

#include <memory>
#include <type_traits>

#include <lcms2.h>

namespace imaging {

namespace {

void SilentLcmsLog(cmsContext, cmsUInt32Number, const char*) {}

struct ContextDelete {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};
struct TransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform)); }
};
using ContextOwner = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDelete>;
// lcms2's profile and transform handles are void pointers.
using ProfileOwner = std::unique_ptr<void, ProfileClose>;
using TransformOwner = std::unique_ptr<void, TransformDelete>;

void MakeOpaque(const Bitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* pixel = bitmap.Row(y);
        for (int x = 0; x < bitmap.width; ++x, pixel += 4) pixel[3] = 255;
    }
}

}  // namespace

bool ConvertToSrgb(const std::vector<std::uint8_t>& profile, SampleLayout layout, const Bitmap& bitmap) {
    if (profile.empty() || !bitmap.pixels) return false;
    // A context of our own, so that a bad profile's complaints go nowhere
    // instead of to another user of lcms2 in the process.
    ContextOwner context(cmsCreateContext(nullptr, nullptr));
    if (!context) return false;
    cmsSetLogErrorHandlerTHR(context.get(), SilentLcmsLog);

    ProfileOwner source(
        cmsOpenProfileFromMemTHR(context.get(), profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    ProfileOwner srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!source || !srgb) return false;

    const bool cmyk = layout != SampleLayout::Bgra;
    // Grey and other profiles that do not describe our samples are left alone.
    const cmsColorSpaceSignature expected = cmyk ? cmsSigCmykData : cmsSigRgbData;
    if (cmsGetColorSpace(source.get()) != expected) return false;
    const cmsUInt32Number inputFormat = layout == SampleLayout::Bgra   ? TYPE_BGRA_8
                                        : layout == SampleLayout::Cmyk ? TYPE_CMYK_8
                                                                       : TYPE_CMYK_8_REV;
    const cmsUInt32Number flags = cmyk ? 0 : cmsFLAGS_COPY_ALPHA;
    TransformOwner transform(cmsCreateTransformTHR(context.get(), source.get(), inputFormat, srgb.get(), TYPE_BGRA_8,
                                                   INTENT_PERCEPTUAL, flags));
    if (!transform) return false;

    // Input and output are both four bytes a pixel, so each row converts in place.
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        cmsDoTransform(transform.get(), row, row, static_cast<cmsUInt32Number>(bitmap.width));
    }
    if (cmyk) MakeOpaque(bitmap);
    return true;
}

void CmykToBgra(SampleLayout layout, const Bitmap& bitmap) {
    const bool inverted = layout == SampleLayout::InvertedCmyk;
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* pixel = bitmap.Row(y);
        for (int x = 0; x < bitmap.width; ++x, pixel += 4) {
            // Stored inverted, each byte is already the light left by that ink.
            unsigned left[4];
            for (int i = 0; i < 4; ++i) left[i] = inverted ? pixel[i] : 255u - pixel[i];
            const unsigned black = left[3];
            const auto channel = [black](unsigned light) {
                return static_cast<std::uint8_t>((light * black + 127) / 255);
            };
            const std::uint8_t red = channel(left[0]), green = channel(left[1]), blue = channel(left[2]);
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = 255;
        }
    }
}

}  // namespace imaging
