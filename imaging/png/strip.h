#pragma once
// The writer's strips: how an image is cut into them, what one carries on
// its way to the file, and the rows each needs from the strips before it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/png/png_write_types.h"

namespace imaging::detail {

struct ImageGeometry {
    int width = 0;
    int height = 0;
    // Bytes a pixel in the file: 4 (RGBA) or 3 (RGB).
    int channels = 4;
    std::size_t pixelRowBytes = 0;     // 4 * width, BGRA from the producer
    std::size_t filteredRowBytes = 0;  // 1 + channels * width
    int stripRows = 0;
    int stripCount = 0;
    // Rows before a strip that are filtered again to rebuild the bytes
    // deflate may refer back to. The oldest is filtered without the row
    // above it, so it may come out wrong, but it lies wholly beyond
    // deflate's reach: the newer rows alone span the window.
    int contextRows = 0;
};

// Nothing when the size cannot be written: a side below 1, or a filtered
// row too long for PNG. `stripRowsOption` is PngWriteOptions::stripRows.
// The strips do not depend on `channels`.
std::optional<ImageGeometry> MakeGeometry(int width, int height, int stripRowsOption, int channels = 4);

// One strip on its way through the pipeline: the producer's pixels and the
// rows before them go in, a piece of raw deflate data comes out.
struct Strip {
    int firstRow = 0;
    int endRow = 0;
    bool last = false;
    std::vector<std::uint8_t> pixels;
    // BGRA rows directly above firstRow.
    std::vector<std::uint8_t> context;
    int contextRowCount = 0;

    PngWriteResult status = PngWriteResult::Ok;
    std::vector<std::uint8_t> compressed;
    std::size_t compressedSize = 0;
    std::uint32_t adler = 1;
    std::size_t filteredSize = 0;
    bool done = false;
};

// Keeps the last `keep` BGRA rows seen so far, to hand to the next strip.
class RowHistory {
public:
    RowHistory(std::size_t rowBytes, int keep) : rowBytes_(rowBytes), keep_(keep) {}

    void CopyTo(Strip& strip) const;
    void Add(const std::uint8_t* pixels, int rowCount);

private:
    std::size_t rowBytes_;
    int keep_;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> next_;
    int count_ = 0;
};

}  // namespace imaging::detail
