#pragma once
// The writer's strips: how an image is cut into them, the rows each one
// needs from before it, and the pipeline that filters and deflates them on
// worker threads, giving the same bytes as one thread would.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "imaging/png_writer.h"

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

// How the strips are filtered and deflated, as the writer settled it from
// its options.
struct StripEncoding {
    DeflateEngine engine = DeflateEngine::Isal;
    int level = -1;
    // Best compression's filters (thorough_filter.h), which need no rows
    // from earlier strips; otherwise RowFilter's.
    bool thorough = false;
};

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

// The threads to compress `strips` with when `requested` were asked for
// (0: one per core).
int ThreadCount(int requested, int strips);

class StripCompressor;

// Compresses submitted strips on worker threads, or on the caller's thread
// when there are none. Strips are taken in submission order. A submitted
// strip must outlive the pipeline, which may still be touching it.
class StripPipeline {
public:
    StripPipeline(const ImageGeometry& geometry, const StripEncoding& encoding, int threads);
    ~StripPipeline();
    StripPipeline(const StripPipeline&) = delete;
    StripPipeline& operator=(const StripPipeline&) = delete;

    int Workers() const { return static_cast<int>(workers_.size()); }
    void Submit(Strip* strip);
    void WaitFor(const Strip* strip);

private:
    void Work();

    const ImageGeometry& geometry_;
    StripEncoding encoding_;
    std::unique_ptr<StripCompressor> inline_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Strip*> queue_;
    bool stopping_ = false;
};

}  // namespace imaging::detail
