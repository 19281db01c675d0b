#pragma once
// The interleaved composition: two pictures into one of twice their size,
// through the dark and bright maps, whole or strip by strip.
#include <cstdint>

#include "imaging/pixel_view.h"
#include "synthesis/params.h"

namespace synthesis {

// Source 1 (the dark picture) byte to output byte: the byte is faded,
// shifted and raised to gamma, then wrapped to its low eight bits.
std::uint8_t MapDarkChannel(std::uint8_t c, const SynthesisParams& params);
// Source 2 (the bright picture) byte to output byte: scaled by fade2 / 255,
// rounded half away from zero, wrapped to its low eight bits.
std::uint8_t MapBrightChannel(std::uint8_t c, const SynthesisParams& params);

// Fills every pixel of `output` (2W x 2H): the top-left pixel of each 2 x 2
// cell from source 1, the other three from source 2, alpha copied as is.
// The loop bounds are the output's own size; each source must hold at least
// (output.width + 1) / 2 x (output.height + 1) / 2 pixels.
void ComposeInterleaved(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                        const imaging::PixelView& output, const SynthesisParams& params);

// The 256 results of each map for one parameter set.
struct ChannelTables {
    std::uint8_t dark[256];
    std::uint8_t bright[256];
};
ChannelTables BuildChannelTables(const SynthesisParams& params);

// Composes a horizontal strip of the output: `strip` holds output rows
// firstRow .. firstRow + strip.height - 1 at its rows 0, 1, ...; its width is
// the output's. Lets a writer compose and compress the output piece by piece.
void ComposeStrip(const imaging::ConstPixelView& source1, const imaging::ConstPixelView& source2,
                  const imaging::PixelView& strip, int firstRow, const ChannelTables& tables);

}  // namespace synthesis
