// Strips: how an image is cut into them, and the rows carried from one
// strip to the next.
#include "imaging/png/strip.h"

#include <algorithm>

namespace imaging::detail {

namespace {

// deflate can reach back this far, so each strip is primed with this much of
// the filtered bytes before it and compresses as if the stream were one.
constexpr std::size_t kWindowBytes = 32768;
// Big enough that priming and flushing cost little per strip, small enough
// that a few strips per thread stay cheap to hold in memory.
constexpr std::size_t kTargetStripBytes = std::size_t{1} << 20;
// Caps a strip of many rows (a very wide picture), so that the strips in
// flight stay a small part of memory.
constexpr std::size_t kMaxStripBytes = std::size_t{64} << 20;
// A filtered row (filter byte + 4 * width) must fit in a 31-bit length.
constexpr std::uint64_t kMaxRowBytes = 0x7FFFFFFF;

}  // namespace

std::optional<ImageGeometry> MakeGeometry(int width, int height, int stripRowsOption, int channels) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const std::uint64_t pixelRowBytes = 4 * static_cast<std::uint64_t>(width);
    if (1 + pixelRowBytes > kMaxRowBytes) return std::nullopt;

    ImageGeometry g;
    g.width = width;
    g.height = height;
    g.channels = channels;
    g.pixelRowBytes = static_cast<std::size_t>(pixelRowBytes);
    g.filteredRowBytes = 1 + static_cast<std::size_t>(channels) * static_cast<std::size_t>(width);
    const std::size_t rowsWanted = stripRowsOption > 0 ? static_cast<std::size_t>(stripRowsOption)
                                                       : (kTargetStripBytes + g.pixelRowBytes - 1) / g.pixelRowBytes;
    // Counted in four-channel rows, so the strips are the same for RGB.
    const std::size_t rowsAllowed = std::max<std::size_t>(1, kMaxStripBytes / (1 + g.pixelRowBytes));
    g.stripRows = static_cast<int>(std::min({rowsWanted, rowsAllowed, static_cast<std::size_t>(height)}));
    g.stripCount = static_cast<int>((static_cast<std::int64_t>(height) + g.stripRows - 1) / g.stripRows);
    g.contextRows = static_cast<int>((kWindowBytes + g.filteredRowBytes - 1) / g.filteredRowBytes) + 1;
    return g;
}

void RowHistory::CopyTo(Strip& strip) const {
    strip.context.assign(rows_.begin(), rows_.end());
    strip.contextRowCount = count_;
}

void RowHistory::Add(const std::uint8_t* pixels, int rowCount) {
    const int total = count_ + rowCount;
    const int kept = std::min(total, keep_);
    const int dropOld = std::min(count_, total - kept);
    next_.clear();
    next_.insert(next_.end(), rows_.begin() + static_cast<std::ptrdiff_t>(dropOld * rowBytes_), rows_.end());
    const int skipNew = rowCount - (kept - (count_ - dropOld));
    next_.insert(next_.end(), pixels + static_cast<std::size_t>(skipNew) * rowBytes_,
                 pixels + static_cast<std::size_t>(rowCount) * rowBytes_);
    rows_.swap(next_);
    count_ = kept;
}

}  // namespace imaging::detail
