#pragma once
// The output as a board's thumbnailer shows it: the stored bytes, the gamma
// chunk ignored, shrunk by averaging each thumbnail pixel's area.
#include <vector>

#include "imaging/pixel_view.h"
#include "synthesis/sizing.h"

namespace synthesis {

// A thumbnail of `picture` whose longer side is `longSide` (aspect ratio
// kept, each side rounded half up, at least 1), never larger than the
// picture itself: thumbnailers shrink, they do not enlarge.
PictureSize ThumbnailSize(PictureSize picture, int longSide);

// Shrinks a picture fed to it a strip of rows at a time, top to bottom:
// every thumbnail pixel is the mean of the source area it covers (fractional
// pixels at its edges counted by how much of them it covers), colours
// weighted by alpha, in stored values as a thumbnailer that ignores the
// gamma chunk averages them. Libvips' and Pillow's thumbnails both come
// within a few levels of it.
class AreaShrinker {
public:
    AreaShrinker(PictureSize source, PictureSize thumbnail);

    // Rows firstRow .. firstRow + rows.height - 1 of the source.
    void Add(int firstRow, const imaging::ConstPixelView& rows);
    // The thumbnail, once every source row has been added.
    void Finish(const imaging::PixelView& thumbnail) const;

private:
    // Where each source column or row goes: the first thumbnail index it
    // touches, the part of it that lies there, the rest going to the next.
    struct Share {
        int index = 0;
        double first = 1;
    };
    static std::vector<Share> Shares(int sourceSide, int thumbnailSide);

    PictureSize source_, thumbnail_;
    std::vector<Share> columns_, rows_;
    // Per thumbnail pixel: alpha-weighted blue, green, red, then alpha.
    std::vector<double> sums_;
    std::vector<double> rowSums_;
};

}  // namespace synthesis
