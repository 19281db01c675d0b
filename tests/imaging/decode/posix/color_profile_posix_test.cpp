// Colour management in the Linux backend: an embedded profile applied only
// when asked, checked against the sRGB curve and against lcms2 itself, and
// an unusable one leaving the pixels as stored.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image_services.h"
#include "tests/support/picture_files.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testsupport;
using imaging::ColorManagement;
using imaging::ImagePtr;
using imaging::Status;

// An RGB profile with sRGB's primaries and white but linear tone curves, so
// converting it to sRGB applies just the sRGB encoding to each channel.
Bytes LinearSrgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The sRGB encoding of a linear 8-bit value, to the nearest 8-bit value.
int SrgbFromLinear(int value) {
    const double linear = value / 255.0;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255.0));
}

// What lcms2 itself makes of the unconverted pixels.
Bytes LcmsToSrgb(const Bytes& profileBytes, const Bytes& bgra) {
    cmsHPROFILE source = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    Bytes out(bgra.size());
    cmsDoTransform(transform, bgra.data(), out.data(), static_cast<cmsUInt32Number>(bgra.size() / 4));
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

struct ProfileCase {
    const char* name;
    std::function<bool(const std::string&, const Bytes& profile)> write;
};

// 16 x 8 in two flat halves, dark enough that linear and sRGB differ widely.
const Bytes kProfileRgb = TwoHalves({20, 60, 120}, {200, 100, 5});

Bytes ProfileTestRgba() {
    Bytes rgba;
    for (std::size_t i = 0; i < kProfileRgb.size(); i += 3)
        rgba.insert(rgba.end(), {kProfileRgb[i], kProfileRgb[i + 1], kProfileRgb[i + 2], 255});
    return rgba;
}

const ProfileCase kProfileCases[] = {
    {"PNG iCCP",
     [](const std::string& p, const Bytes& icc) {
         PngFixture f{kJpegWidth, kJpegHeight, PNG_COLOR_TYPE_RGB, 8, kProfileRgb};
         f.iccProfile = icc;
         return WritePng(p, f);
     }},
    {"JPEG APP2",
     [](const std::string& p, const Bytes& icc) {
         return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, kProfileRgb, icc});
     }},
    {"TIFF ICC tag",
     [](const std::string& p, const Bytes& icc) {
         return WriteTiff(p, {kJpegWidth, kJpegHeight, 3, kProfileRgb, icc});
     }},
    {"WebP ICCP chunk",
     [](const std::string& p, const Bytes& icc) {
         return WriteWebP(p, kJpegWidth, kJpegHeight, RgbaToBgra(ProfileTestRgba()), icc);
     }},
};

TEST(DecodeFile, EmbeddedProfileIsAppliedOnlyWhenOn) {
    TempFolder dir;
    const Bytes profile = LinearSrgbProfile();
    for (const ProfileCase& c : kProfileCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "profiled";
        ASSERT_TRUE(c.write(path, profile));
        const ImagePtr off = Decode(path, ColorManagement::Off);
        const ImagePtr on = Decode(path, ColorManagement::On);
        ASSERT_EQ(off->LastStatus(), Status::Ok);
        ASSERT_EQ(on->LastStatus(), Status::Ok);
        const Bytes raw = Pixels(*off);
        const Bytes converted = Pixels(*on);
        // Off leaves the samples as stored (JPEG: within its loss).
        EXPECT_TRUE(Near(raw, RgbaToBgra(ProfileTestRgba()), 3));
        Bytes expected = raw;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i % 4 != 3) expected[i] = static_cast<std::uint8_t>(SrgbFromLinear(raw[i]));
        }
        EXPECT_TRUE(Near(converted, expected, 1));
        EXPECT_EQ(converted, LcmsToSrgb(profile, raw));
    }
}

TEST(DecodeFile, UnusableProfileLeavesPixelsAsStored) {
    TempFolder dir;
    const std::string path = dir / "badprofile.jpg";
    Bytes garbage(200, 0x5a);
    ASSERT_TRUE(WriteJpeg(path, {kJpegWidth, kJpegHeight, 3, kProfileRgb, garbage}));
    const ImagePtr off = Decode(path, ColorManagement::Off);
    const ImagePtr on = Decode(path, ColorManagement::On);
    EXPECT_EQ(on->LastStatus(), Status::Ok);
    EXPECT_EQ(on->Width(), kJpegWidth);
    EXPECT_EQ(Pixels(*on), Pixels(*off));
}

}  // namespace
