#pragma once
// Picture 1's stored bytes chosen by error diffusion, so that the tones the
// parameters ask for survive the few stored levels the gamma leaves them.
#include <cstdint>

#include "imaging/pixel_view.h"
#include "synthesis/params.h"

namespace synthesis {

// What the parameters ask for picture 1's level `c` to look like where the
// gamma chunk is honoured: MapDarkChannel's value before it is floored to a
// byte (v = 255 * ((fade1 / 255 * c + shift) / 255)^gamma, held to 0..255),
// shown by that viewer (ShownLevel, with the gamma chunk the file records).
// A level 0..255, not rounded. Where v is not a number it counts as 0.
double AskedDarkLevel(std::uint8_t c, const SynthesisParams& params);

// Fills `stored` (picture 1's size) with the byte to store for each colour
// byte of `dark`, alpha copied: the bytes that bracket what the parameters
// ask for, chosen by Floyd-Steinberg error diffusion (serpentine, in the
// display light the honouring viewer gives them), so that picture 1 seen a
// little blurred keeps the asked tones instead of a few bands. One pass over
// the whole picture, so the result never depends on how a writer cuts it.
void DitherDark(const imaging::ConstPixelView& dark, const SynthesisParams& params, const imaging::PixelView& stored);

}  // namespace synthesis
