#pragma once
// The pipeline that filters and deflates the writer's strips (strip.h) on
// worker threads, giving the same bytes as one thread would.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/png/png_write_types.h"
#include "imaging/png/strip.h"

namespace imaging::detail {

// How the strips are filtered and deflated, as the writer settled it from
// its options.
struct StripEncoding {
    DeflateEngine engine = DeflateEngine::Isal;
    int level = -1;
    // Best compression's filters (thorough_filter.h), which need no rows
    // from earlier strips; otherwise RowFilter's.
    bool thorough = false;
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
