#pragma once
// The row filters of Best compression, chosen for the interleaved output.
// There the even rows alternate the two pictures' pixels, which neither
// neighbour predicts, and each odd row repeats every pixel of the bright
// picture twice. Measured on nine picture pairs (photographs, paintings,
// the samples) against libdeflate's strongest level: None wins on the even
// rows everywhere; on the odd rows Sub wins by up to 9 % on smooth pictures
// and loses by up to 9 % on detailed photographs, region by region, so each
// strip tries both on a sample of its rows and keeps the smaller. The
// per-row rules optimizers use (least sum, least entropy, zlib's size of
// each row) tie with this at best and lose by up to 9 %: they take Sub on
// odd rows that libdeflate codes more cheaply as copies, from the row above
// and from the pixel before.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/deflate/deflate_engines.h"
#include "imaging/png/strip.h"

namespace imaging::detail {

// Buffers for the trials, kept from strip to strip.
struct ThoroughTrial {
    std::vector<std::uint8_t> sample;
    std::vector<std::uint8_t> compressed;
};

// Writes the strip's rows as filtered scanlines of geometry.channels bytes a
// pixel (RGBA or RGB, from the producer's BGRA) into `filtered`, and gives
// their size. `deflater` compresses the samples the choice is made on.
std::size_t FilterStripThoroughly(const ImageGeometry& geometry, const Strip& strip, StripDeflater& deflater,
                                  std::vector<std::uint8_t>* filtered, ThoroughTrial* trial);

}  // namespace imaging::detail
