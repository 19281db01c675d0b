// Coded colour and ICC profiles to 8-bit sRGB through lcms2's floating-point
// transforms, with HDR curves tone-mapped as ITU-R BT.2390 describes.
#include "imaging/decode/wide_colour.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <lcms2.h>

namespace imaging {

namespace {

// Installed on each context so that lcms2's messages are dropped. Failures still show up as null
// profiles or transforms.
void SilentLcmsLog(cmsContext, cmsUInt32Number, const char*) {}

// An H.273 primaries code point with its red, green and blue chromaticities and its white point,
// the inputs cmsCreateRGBProfileTHR takes.
struct Primaries {
    int code;
    cmsCIExyYTRIPLE rgb;
    cmsCIExyY white;
};

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
// Unknown code points are taken as BT.709's, as H.273 says "unspecified" means.
const Primaries kPrimaries[] = {
    {1, {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}, kD65},
    {5, {{0.640, 0.330, 1}, {0.290, 0.600, 1}, {0.150, 0.060, 1}}, kD65},
    {6, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, kD65},
    {9, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, kD65},
    {11, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, {0.314, 0.351, 1}},
    {12, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, kD65},
};

// Linear search of the table. Any code not listed, such as 2, gets the first entry, which is the
// one for code 1.
const Primaries& PrimariesOf(int code) {
    for (const Primaries& p : kPrimaries) {
        if (p.code == code) return p;
    }
    return kPrimaries[0];
}

// SDR white, where BT.2408 puts HDR's reference (diffuse) white.
constexpr double kSdrWhiteNits = 203.0;

// Inverse of the PQ curve: a coded value from 0 to 1 gives 0 to 10000 nits, with coded 1.0 giving
// 10000. The max stops values below c1 from going negative.
double PqToNits(double coded) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(coded, 0.0, 1.0), 1 / m2);
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// Forward PQ, with the input clamped to 10000 nits. For example, 203 nits comes out at about 0.58.
double NitsToPq(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// HLG's signal to the light of a 1000-nit display: the inverse OETF, then
// the OOTF with its system gamma of 1.2, channel by channel.
double HlgToNits(double coded) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    // Below 0.5 the signal is square-law, above it logarithmic. Coded 0.5 gives e = 0.0833, which
    // after the OOTF is about 51 nits.
    const double e = coded <= 0.5 ? coded * coded / 3 : (std::exp((coded - c) / a) + b) / 12;
    return 1000.0 * std::pow(std::clamp(e, 0.0, 1.0), 1.2);
}

// BT.2390's EETF: PQ values up to the knee pass unchanged, the rest are
// bent by a Hermite spline onto the target's peak, here SDR white. Returns
// the light relative to SDR white, 0 to 1.
double ToneMapNits(double nits) {
    const double source = NitsToPq(nits);
    const double peak = NitsToPq(kSdrWhiteNits);
    // With a peak near 0.58 the knee is about 0.37 in PQ, roughly 23 nits. Light below that is
    // only divided by 203.
    const double knee = 1.5 * peak - 0.5;
    double mapped = source;
    if (source > knee) {
        // At full signal (t = 1) the spline lands exactly on the peak, so 10000 nits maps to 203
        // nits, which is 1.0 after the division below.
        const double t = (source - knee) / (1 - knee), t2 = t * t, t3 = t2 * t;
        mapped = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * peak;
    }
    return std::clamp(PqToNits(mapped) / kSdrWhiteNits, 0.0, 1.0);
}

// Bakes the tone map into the source profile's curve by sampling 4096 evenly spaced coded values.
// lcms2 then sees light relative to SDR white. Only 16 (PQ) and 18 reach this function, and
// anything other than 16 is treated as HLG.
cmsToneCurve* HdrCurve(cmsContext context, int transfer) {
    constexpr int kPoints = 4096;
    std::vector<float> table(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double coded = static_cast<double>(i) / (kPoints - 1);
        table[i] = static_cast<float>(ToneMapNits(transfer == 16 ? PqToNits(coded) : HlgToNits(coded)));
    }
    return cmsBuildTabulatedToneCurveFloat(context, kPoints, table.data());
}

// The decoding curve (coded value to relative light) of an H.273 transfer.
cmsToneCurve* CurveOf(cmsContext context, int transfer) {
    // Codes 1, 6, 14 and 15 share BT.709's curve, 4 and 5 are plain gammas, 8 is linear, and 16
    // and 18 are HDR. Every other code, sRGB's 13 among them, gets the sRGB curve.
    switch (transfer) {
    case 1:
    case 6:
    case 14:
    case 15: {
        // BT.709's OETF inverted: ((V + 0.099) / 1.099)^(1 / 0.45) above 0.081, V / 4.5 below.
        const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        // lcms2's type-4 parameters in order g, a, b, c, d: Y = (aX + b)^g for X at or above d, cX
        // below it.
        return cmsBuildParametricToneCurve(context, 4, bt709);
    }
    case 4: return cmsBuildGamma(context, 2.2);
    case 5: return cmsBuildGamma(context, 2.8);
    case 8: return cmsBuildGamma(context, 1.0);
    case 16:
    case 18: return HdrCurve(context, transfer);
    default: {
        const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(context, 4, srgb);
    }
    }
}

}  // namespace

bool IsSrgb(CodedColour colour) {
    // Codes 2 (unspecified) count here as well, matching PrimariesOf's fallback to the first
    // entry's primaries.
    return (colour.primaries == 1 || colour.primaries == 2) && (colour.transfer == 13 || colour.transfer == 2);
}

// The destructor deletes the transform before the context it was created in.
struct WideToSrgb::State {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ~State() {
        if (transform) cmsDeleteTransform(transform);
        if (context) cmsDeleteContext(context);
    }
    // Finish closes `source` whatever happens. A transform is built only for an RGB source, so a
    // CMYK or grey ICC profile leaves Valid false.
    void Finish(cmsHPROFILE source) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
        if (source && srgb && cmsGetColorSpace(source) == cmsSigRgbData) {
            transform = cmsCreateTransformTHR(context, source, TYPE_RGB_FLT, srgb, TYPE_RGB_FLT,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        }
        if (srgb) cmsCloseProfile(srgb);
        if (source) cmsCloseProfile(source);
    }
};

// A null context or null curve returns early with no transform. The profile is built from the
// curve before the curve is freed.
WideToSrgb::WideToSrgb(CodedColour colour) : state_(std::make_unique<State>()) {
    state_->context = cmsCreateContext(nullptr, nullptr);
    if (!state_->context) return;
    cmsSetLogErrorHandlerTHR(state_->context, SilentLcmsLog);
    const Primaries& primaries = PrimariesOf(colour.primaries);
    cmsToneCurve* curve = CurveOf(state_->context, colour.transfer);
    if (!curve) return;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    state_->Finish(cmsCreateRGBProfileTHR(state_->context, &primaries.white, &primaries.rgb, curves));
    cmsFreeToneCurve(curve);
}

WideToSrgb::WideToSrgb(const std::vector<std::uint8_t>& iccProfile) : state_(std::make_unique<State>()) {
    // An empty profile creates no context at all, so Valid is false.
    if (iccProfile.empty()) return;
    state_->context = cmsCreateContext(nullptr, nullptr);
    if (!state_->context) return;
    cmsSetLogErrorHandlerTHR(state_->context, SilentLcmsLog);
    state_->Finish(
        cmsOpenProfileFromMemTHR(state_->context, iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
}

WideToSrgb::~WideToSrgb() = default;

bool WideToSrgb::Valid() const { return state_ && state_->transform != nullptr; }

// Requires Valid. Each 16-bit channel is scaled to 0–1, the row is transformed in place in the
// reused row_ buffer, then clamped and rounded: 32768 becomes 0.500008, then 127.5, then 128.
// Alpha bypasses the transform.
void WideToSrgb::ConvertRow(const std::uint16_t* rgba, int width, std::uint8_t* bgra) {
    row_.resize(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) row_[3 * x + c] = static_cast<float>(rgba[4 * x + c] / 65535.0);
    }
    cmsDoTransform(state_->transform, row_.data(), row_.data(), static_cast<cmsUInt32Number>(width));
    for (int x = 0; x < width; ++x, bgra += 4) {
        for (int c = 0; c < 3; ++c) {
            const float value = std::clamp(row_[3 * x + c], 0.0f, 1.0f);
            // Channel c lands at byte 2 − c, so red goes to byte 2 and blue to byte 0, which gives
            // BGRA order.
            bgra[2 - c] = static_cast<std::uint8_t>(std::lround(value * 255.0f));
        }
        bgra[3] = EightBitsOf(rgba[4 * x + 3]);
    }
}

}  // namespace imaging
