#pragma once
// Colour for both image services: embedded ICC profiles applied with lcms2,
// and CMYK without a usable profile turned into BGRA by plain arithmetic.
#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"

namespace imaging {

// Converts the decoded pixels from the embedded ICC profile to sRGB BGRA in
// place. False (pixels untouched) when the profile is unusable or does not
// fit the pixels; the image then stays as decoded.
bool ConvertToSrgb(const std::vector<std::uint8_t>& profile, SampleLayout layout, const Bitmap& bitmap);

// Plain ink arithmetic for CMYK without a usable profile; gives opaque BGRA.
void CmykToBgra(SampleLayout layout, const Bitmap& bitmap);

}  // namespace imaging
