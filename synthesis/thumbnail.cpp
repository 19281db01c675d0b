// Area-averaging shrink of stored pixels, strip by strip.
#include "synthesis/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synthesis {

// Returns the picture unchanged when its longer side is already within `longSide`, so a 300 x 200
// picture asked for 500 stays 300 x 200; only larger pictures go through WithLongSide.
PictureSize ThumbnailSize(PictureSize picture, int longSide) {
    if (std::max(picture.width, picture.height) <= longSide) return picture;
    return WithLongSide(picture, longSide);
}

// Example with sourceSide 5 and thumbnailSide 2: for i = 2, start = 4, end = 6, index = 0 and
// boundary = 5, so first = (5 - 4) / 2 = 0.5. Half of that pixel goes to thumbnail 0 and half to
// thumbnail 1. The last source pixel always ends exactly on sourceSide * thumbnailSide, so its
// first is 1 and it never spills past the last thumbnail index.
std::vector<AreaShrinker::Share> AreaShrinker::Shares(int sourceSide, int thumbnailSide) {
    // Source pixel i covers [i, i + 1); thumbnail pixel j covers
    // [j * scale, (j + 1) * scale). Scale >= 1, so a source pixel straddles
    // at most one boundary. Exact in integers: boundaries at j * sourceSide
    // in units of 1 / thumbnailSide.
    std::vector<Share> shares(static_cast<std::size_t>(sourceSide));
    for (int i = 0; i < sourceSide; ++i) {
        const long long start = static_cast<long long>(i) * thumbnailSide;
        const long long end = start + thumbnailSide;
        const int index = static_cast<int>(start / sourceSide);
        const long long boundary = static_cast<long long>(index + 1) * sourceSide;
        Share& share = shares[static_cast<std::size_t>(i)];
        share.index = index;
        share.first = end <= boundary ? 1.0 : static_cast<double>(boundary - start) / thumbnailSide;
    }
    return shares;
}

// sums_ holds four running totals for every thumbnail pixel, and rowSums_ holds one thumbnail row
// of them. Both start at zero because Add only ever adds to them.
AreaShrinker::AreaShrinker(PictureSize source, PictureSize thumbnail)
    : source_(source),
      thumbnail_(thumbnail),
      columns_(Shares(source.width, thumbnail.width)),
      rows_(Shares(source.height, thumbnail.height)),
      sums_(static_cast<std::size_t>(thumbnail.width) * thumbnail.height * 4, 0.0),
      rowSums_(static_cast<std::size_t>(thumbnail.width) * 4, 0.0) {}

void AreaShrinker::Add(int firstRow, const imaging::ConstPixelView& rows) {
    const std::size_t thumbnailRow = static_cast<std::size_t>(thumbnail_.width) * 4;
    for (int r = 0; r < rows.height; ++r) {
        // The row across first, then into the one or two thumbnail rows it
        // lies in.
        std::fill(rowSums_.begin(), rowSums_.end(), 0.0);
        const std::uint8_t* in = rows.Row(r);
        for (int x = 0; x < source_.width; ++x) {
            const std::uint8_t* pixel = in + 4 * x;
            // Colours are multiplied by alpha so transparent pixels add no colour, while alpha
            // itself is summed plain as the fourth channel.
            const double alpha = pixel[3];
            const double weighted[4] = {pixel[0] * alpha, pixel[1] * alpha, pixel[2] * alpha, alpha};
            const Share& share = columns_[static_cast<std::size_t>(x)];
            double* first = rowSums_.data() + 4 * share.index;
            for (int k = 0; k < 4; ++k) first[k] += weighted[k] * share.first;
            // Only a column that straddles a boundary passes the rest of its weight to the next
            // thumbnail column.
            if (share.first < 1.0) {
                for (int k = 0; k < 4; ++k) first[4 + k] += weighted[k] * (1.0 - share.first);
            }
        }
        // firstRow + r is the row's index in the whole source, so `rows` must lie inside the
        // source height.
        const Share& share = rows_[static_cast<std::size_t>(firstRow + r)];
        double* first = sums_.data() + static_cast<std::size_t>(share.index) * thumbnailRow;
        for (std::size_t k = 0; k < thumbnailRow; ++k) first[k] += rowSums_[k] * share.first;
        if (share.first < 1.0) {
            for (std::size_t k = 0; k < thumbnailRow; ++k) first[thumbnailRow + k] += rowSums_[k] * (1.0 - share.first);
        }
    }
}

void AreaShrinker::Finish(const imaging::PixelView& thumbnail) const {
    // Every thumbnail pixel covers the same area of the source.
    const double area = static_cast<double>(source_.width) / thumbnail_.width * source_.height / thumbnail_.height;
    for (int y = 0; y < thumbnail_.height; ++y) {
        std::uint8_t* out = thumbnail.Row(y);
        const double* sums = sums_.data() + static_cast<std::size_t>(y) * thumbnail_.width * 4;
        for (int x = 0; x < thumbnail_.width; ++x, sums += 4) {
            const double alpha = sums[3];
            for (int k = 0; k < 3; ++k) {
                // This gives the alpha-weighted mean colour. A pixel whose area is fully
                // transparent has no weight and is written as 0.
                const double colour = alpha > 0 ? sums[k] / alpha : 0.0;
                out[4 * x + k] = static_cast<std::uint8_t>(std::lround(std::clamp(colour, 0.0, 255.0)));
            }
            out[4 * x + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha / area, 0.0, 255.0)));
        }
    }
}

}  // namespace synthesis
