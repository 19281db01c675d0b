#pragma once
// Resampling of 32-bit BGRA pixels, for pictures scaled before composing.
#include "imaging/pixel_view.h"

namespace imaging {

// Named in --help, so users know what shapes their pictures.
constexpr char kResampleFilterDescription[] =
    "Mitchell-Netravali cubic when shrinking, Catmull-Rom otherwise,\n"
    "in linear light, colour weighted by alpha";

// Resamples the region [left, right) x [top, bottom) of `source` (in source
// pixels, fractions allowed, within the source) into the whole of `target`,
// each direction with the filter kResampleFilterDescription names for it. A
// region of whole pixels at the target's size is copied. Colour is filtered
// in linear light (the bytes are read as sRGB), alpha linearly, and colour
// weighted by alpha so transparent pixels lend no colour. False when the
// region is empty or outside the source, when a view's last row starts past
// INT_MAX bytes (no picture the size rule allows does), or memory runs out.
bool ResampleRegion(const ConstPixelView& source, double left, double top, double right, double bottom,
                    const PixelView& target);

// Averages each `factor` x `factor` block of `source` into one pixel of
// `target`, which must be the source's size divided by `factor` (rounded
// down), bytes as they are. Quick and rough: for estimates, never for
// pictures anyone sees.
bool ShrinkRoughly(const ConstPixelView& source, int factor, const PixelView& target);

}  // namespace imaging
