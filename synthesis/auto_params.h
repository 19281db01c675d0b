#pragma once
// Parameters fitted to a pair: the four numbers chosen so that each picture
// looks as much like itself as the trick allows in the viewer meant for it,
// while neither shows through in the other viewer more than the defaults let
// it.
#include "imaging/pixel_view.h"
#include "synthesis/params.h"

namespace synthesis {

// How well a set of parameters serves a pair, as bench/illusion_score.py
// measures it on whole files (README, "The illusion at its best"):
//   picture 1: SSIM of the honouring viewer's picture-1 lattice against
//     picture 1, both lightly blurred (binomial 1 4 6 4 1, as the eye merges
//     the dots), on luma, 8 x 8 windows;
//   picture 2: SSIM of the ignoring viewer's view averaged over each 2 x 2
//     cell against picture 2;
// and the two ghosts, each the 99th percentile over colour samples: picture
// 2's level where the chunk is honoured, and how far picture 1's dots lift a
// 2 x 2 average where it is ignored, above the darkest dot.
struct PairScore {
    double picture1 = 0;
    double picture2 = 0;
    double Total() const { return picture1 + picture2; }
};

struct AutoChoice {
    SynthesisParams params;  // the defaults when nothing clearly beat them
    PairScore score;         // estimated, of `params`
    PairScore defaultScore;  // estimated, of the defaults
    int evaluations = 0;
};

// Chooses gamma, fade1, fade2 and shift for the pair (same size): the
// ghosts read from the pictures' histograms (exactly, as the monotone maps
// carry percentiles over), the score estimated on full-resolution tiles
// spread over the pair, a search that starts at the defaults and keeps a
// change only when its estimate is clearly better. `dither` scores picture 1
// as DitherDark stores it. Never picks a set whose ghosts exceed the
// defaults', nor one whose dark map wraps.
AutoChoice ChooseParams(const imaging::ConstPixelView& dark, const imaging::ConstPixelView& bright, bool dither);

}  // namespace synthesis
