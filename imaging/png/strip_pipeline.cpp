// The threads that filter and deflate strips, each with a compressor of its own.
#include "imaging/png/strip_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "imaging/deflate/checksums.h"
#include "imaging/deflate/deflate_engines.h"
#include "imaging/png/png_row_filter.h"
#include "imaging/png/thorough_filter.h"

namespace imaging::detail {

int ThreadCount(int requested, int strips) {
    int threads = requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
    // More than a few hundred threads only adds memory; fewer than one means
    // hardware_concurrency could not tell.
    threads = std::clamp(threads, 1, 256);
    return std::min(threads, strips);
}

// Filters and deflates strips. Each owns a deflater, so one per thread.
class StripCompressor {
public:
    StripCompressor(const ImageGeometry& geometry, const StripEncoding& encoding)
        : geometry_(geometry),
          thorough_(encoding.thorough),
          filter_(geometry.width),
          deflater_(MakeStripDeflater(encoding.engine, encoding.level)) {}

    void Compress(Strip& strip) {
        try {
            strip.status = CompressOrFail(strip);
        } catch (const std::bad_alloc&) {
            strip.status = PngWriteResult::OutOfMemory;
        }
    }

private:
    PngWriteResult CompressOrFail(Strip& strip) {
        if (!deflater_) return PngWriteResult::OutOfMemory;
        std::size_t dictionarySize = 0;
        std::size_t filteredSize = 0;
        if (thorough_) {
            filteredSize = FilterStripThoroughly(geometry_, strip, *deflater_, &filtered_, &trial_);
        } else {
            dictionarySize = RebuildDictionary(strip);
            filteredSize = FilterPixels(strip);
        }
        strip.filteredSize = filteredSize;
        strip.adler = Adler32(1, filtered_.data(), filteredSize);
        // Memory it could not have would have thrown: the engine itself failed.
        if (!deflater_->Compress(dictionary_.data(), dictionarySize, filtered_.data(), filteredSize, strip.last,
                                 &strip.compressed, &strip.compressedSize))
            return PngWriteResult::DeflateFailed;
        return PngWriteResult::Ok;
    }

    // Filtering is a pure function of a row and the one above, so the tail
    // of the previous strips can be rebuilt here exactly as the thread that
    // compressed them produced it. Gives the dictionary's size in bytes.
    std::size_t RebuildDictionary(const Strip& strip) {
        const std::size_t rowBytes = geometry_.filteredRowBytes;
        filter_.StartOfImage();
        dictionary_.resize(static_cast<std::size_t>(strip.contextRowCount) * rowBytes);
        std::size_t dictionarySize = 0;
        for (int r = 0; r < strip.contextRowCount; ++r) {
            const std::uint8_t* row = strip.context.data() + static_cast<std::size_t>(r) * geometry_.pixelRowBytes;
            filter_.FilterRow(row, dictionary_.data() + dictionarySize);
            dictionarySize += rowBytes;
        }
        return dictionarySize;
    }

    // The strip's own rows, after the dictionary's. Gives their size in bytes.
    std::size_t FilterPixels(const Strip& strip) {
        const std::size_t rowBytes = geometry_.filteredRowBytes;
        const int rows = strip.endRow - strip.firstRow;
        const std::size_t filteredSize = static_cast<std::size_t>(rows) * rowBytes;
        filtered_.resize(filteredSize);
        for (int r = 0; r < rows; ++r) {
            filter_.FilterRow(strip.pixels.data() + static_cast<std::size_t>(r) * geometry_.pixelRowBytes,
                              filtered_.data() + static_cast<std::size_t>(r) * rowBytes);
        }
        return filteredSize;
    }

    const ImageGeometry& geometry_;
    bool thorough_;
    RowFilter filter_;
    std::unique_ptr<StripDeflater> deflater_;
    std::vector<std::uint8_t> filtered_;
    std::vector<std::uint8_t> dictionary_;
    ThoroughTrial trial_;
};

namespace {

// A worker's compressor; null when there is no memory for it, and then the
// strips that worker takes fail as out of memory.
std::unique_ptr<StripCompressor> MakeCompressor(const ImageGeometry& geometry, const StripEncoding& encoding) {
    try {
        return std::make_unique<StripCompressor>(geometry, encoding);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

StripPipeline::StripPipeline(const ImageGeometry& geometry, const StripEncoding& encoding, int threads)
    : geometry_(geometry), encoding_(encoding) {
    if (threads <= 1) {
        inline_ = std::make_unique<StripCompressor>(geometry, encoding);
        return;
    }
    for (int i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads than asked still work
        }
    }
    if (workers_.empty()) inline_ = std::make_unique<StripCompressor>(geometry, encoding);
}

StripPipeline::~StripPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void StripPipeline::Submit(Strip* strip) {
    if (inline_) {
        inline_->Compress(*strip);
        strip->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(strip);
    }
    wake_.notify_one();
}

void StripPipeline::WaitFor(const Strip* strip) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [strip] { return strip->done; });
}

void StripPipeline::Work() {
    const std::unique_ptr<StripCompressor> compressor = MakeCompressor(geometry_, encoding_);
    for (;;) {
        Strip* strip = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            strip = queue_.front();
            queue_.pop_front();
        }
        if (compressor) {
            compressor->Compress(*strip);
        } else {
            strip->status = PngWriteResult::OutOfMemory;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            strip->done = true;
        }
        finished_.notify_all();
    }
}

}  // namespace imaging::detail
