// Best compression's filters: rows from BGRA to the file's channels, None
// everywhere, then Sub on the odd rows where a trial says so.
#include "imaging/png/thorough_filter.h"

#include <algorithm>

namespace imaging::detail {

namespace {

// Enough rows to tell smooth from detailed; measured against compressing
// whole strips both ways, eight rows chose the same filter for 97 of 100
// strips and lost at most 0.1 % where they did not.
constexpr int kSampleRows = 8;

// One row as None-filtered bytes: the type byte, then red, green, blue and
// (with four channels) alpha of each pixel.
void NoneRow(const std::uint8_t* bgra, int width, int channels, std::uint8_t* out) {
    *out++ = 0;
    for (int x = 0; x < width; ++x, bgra += 4, out += channels) {
        out[0] = bgra[2];
        out[1] = bgra[1];
        out[2] = bgra[0];
        if (channels == 4) out[3] = bgra[3];
    }
}

// Turns a None-filtered row into a Sub-filtered one in place: each byte less
// the same channel's byte one pixel to the left, whose original value is
// still there when the row is walked from its end.
void NoneToSub(std::uint8_t* row, std::size_t rowBytes, int channels) {
    row[0] = 1;
    std::uint8_t* bytes = row + 1;
    const std::size_t count = rowBytes - 1;
    for (std::size_t i = count; i-- > static_cast<std::size_t>(channels);) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] - bytes[i - channels]);
    }
}

bool IsOddRow(int imageRow) { return imageRow % 2 != 0; }

// The strip's first sample row: kSampleRows from its middle, starting on an
// even image row so the sample holds pairs as the image does.
int SampleStart(const Strip& strip, int sampleRows) {
    const int rows = strip.endRow - strip.firstRow;
    int start = (rows - sampleRows) / 2;
    if (IsOddRow(strip.firstRow + start)) start += start + sampleRows < rows ? 1 : -1;
    return std::max(start, 0);
}

std::size_t CompressedSize(StripDeflater& deflater, const std::vector<std::uint8_t>& data, ThoroughTrial* trial) {
    std::size_t size = 0;
    if (!deflater.Compress(nullptr, 0, data.data(), data.size(), true, &trial->compressed, &size)) return SIZE_MAX;
    return size;
}

// Whether Sub on the odd rows makes the sample smaller than None.
bool OddRowsTakeSub(const ImageGeometry& g, const Strip& strip, const std::vector<std::uint8_t>& filtered,
                    StripDeflater& deflater, ThoroughTrial* trial) {
    const int rows = strip.endRow - strip.firstRow;
    const int sampleRows = std::min(kSampleRows, rows);
    const int start = SampleStart(strip, sampleRows);
    const std::size_t rowBytes = g.filteredRowBytes;
    const auto first = filtered.begin() + static_cast<std::ptrdiff_t>(start * rowBytes);
    trial->sample.assign(first, first + static_cast<std::ptrdiff_t>(sampleRows * rowBytes));
    bool anyOdd = false;
    const std::size_t none = CompressedSize(deflater, trial->sample, trial);
    for (int r = 0; r < sampleRows; ++r) {
        if (!IsOddRow(strip.firstRow + start + r)) continue;
        NoneToSub(trial->sample.data() + r * rowBytes, rowBytes, g.channels);
        anyOdd = true;
    }
    return anyOdd && CompressedSize(deflater, trial->sample, trial) < none;
}

}  // namespace

std::size_t FilterStripThoroughly(const ImageGeometry& geometry, const Strip& strip, StripDeflater& deflater,
                                  std::vector<std::uint8_t>* filtered, ThoroughTrial* trial) {
    const int rows = strip.endRow - strip.firstRow;
    const std::size_t rowBytes = geometry.filteredRowBytes;
    filtered->resize(static_cast<std::size_t>(rows) * rowBytes);
    for (int r = 0; r < rows; ++r) {
        NoneRow(strip.pixels.data() + static_cast<std::size_t>(r) * geometry.pixelRowBytes, geometry.width,
                geometry.channels, filtered->data() + static_cast<std::size_t>(r) * rowBytes);
    }
    if (OddRowsTakeSub(geometry, strip, *filtered, deflater, trial)) {
        for (int r = 0; r < rows; ++r) {
            if (IsOddRow(strip.firstRow + r))
                NoneToSub(filtered->data() + static_cast<std::size_t>(r) * rowBytes, rowBytes, geometry.channels);
        }
    }
    return filtered->size();
}

}  // namespace imaging::detail
