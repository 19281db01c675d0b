// Strips: geometry, the rows carried from one strip to the next, and the
// threads that filter and deflate them.
#include "imaging/strip_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "imaging/checksums.h"
#include "imaging/deflate_engines.h"
#include "imaging/png_row_filter.h"
#include "imaging/thorough_filter.h"

namespace imaging::detail {

namespace {

// deflate can reach back this far, so each strip is primed with this much of
// the filtered bytes before it and compresses as if the stream were one.
constexpr std::size_t kWindowBytes = 32768;
// Big enough that priming and flushing cost little per strip, small enough
// that a few strips per thread stay cheap to hold in memory.
constexpr std::size_t kTargetStripBytes = std::size_t{1} << 20;
// Caps a strip of many rows; adler32_combine takes the length as a 32-bit
// z_off_t on Windows, so a strip's filtered bytes must stay below 2 GiB.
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
    const std::size_t rowsWanted = stripRowsOption > 0
                                       ? static_cast<std::size_t>(stripRowsOption)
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
