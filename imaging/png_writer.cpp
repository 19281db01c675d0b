#include "imaging/png_writer.h"

#include "imaging/deflate_engines.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "framework/paths.h"
#else
#include <unistd.h>

#include "framework/strings.h"
#endif

namespace imaging {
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
// IDAT payloads are cut at this size so the pending bytes stay bounded
// whatever one strip compresses to.
constexpr std::size_t kIdatChunkBytes = std::size_t{1} << 20;
// A filtered row (filter byte + 4 * width) must fit in a 31-bit length.
constexpr std::uint64_t kMaxRowBytes = 0x7FFFFFFF;

void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// ---------------------------------------------------------------------------
// Row filtering

inline std::uint32_t Cost(std::uint8_t filtered) {
    // The heuristic scores bytes as signed values: 0xFF is as cheap as 0x01.
    return filtered < 128 ? filtered : 256u - filtered;
}

// Only None, Sub and Up are tried. In the interleaved output Paeth and
// Average lose on every row: on the rows that alternate the two pictures
// they predict one picture's pixel from the other's, and on the rows of
// repeated pixel pairs they match Sub on the copies and miss by the same
// margin on the rest. Measured on photo pairs, the sum heuristic never
// picked them; scoring them cost more than deflate itself.
enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

struct FilterCosts {
    std::uint32_t none = 0, sub = 0, up = 0;
};

#ifdef __SSE2__
// |v| of each byte read as signed, summed into the two 64-bit halves.
inline __m128i SumOfMagnitudes(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

inline std::uint64_t Total(__m128i sums) {
    alignas(16) std::uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
    return halves[0] + halves[1];
}
#endif

// Adds the None, Sub and Up costs of bytes [begin, end) of a row, begin >= 4.
// A row of 2^31 bytes can cost 2^38, hence 64-bit sums.
inline void AddCosts(const std::uint8_t* x, const std::uint8_t* b, std::size_t begin, std::size_t end,
                     std::uint64_t sums[3]) {
    std::size_t i = begin;
#ifdef __SSE2__
    __m128i none = _mm_setzero_si128(), sub = none, up = none;
    for (; i + 16 <= end; i += 16) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - 4));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        none = _mm_add_epi64(none, SumOfMagnitudes(current));
        sub = _mm_add_epi64(sub, SumOfMagnitudes(_mm_sub_epi8(current, left)));
        up = _mm_add_epi64(up, SumOfMagnitudes(_mm_sub_epi8(current, above)));
    }
    sums[0] += Total(none);
    sums[1] += Total(sub);
    sums[2] += Total(up);
#endif
    for (; i < end; ++i) {
        sums[0] += Cost(x[i]);
        sums[1] += Cost(static_cast<std::uint8_t>(x[i] - x[i - 4]));
        sums[2] += Cost(static_cast<std::uint8_t>(x[i] - b[i]));
    }
}

// out[i] = x[i] - y[i], wrapping.
inline void Subtract(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* out, std::size_t count) {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, c));
    }
#endif
    for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(x[i] - y[i]);
}

// Turns BGRA rows into filtered RGBA scanlines. It remembers the previous
// row, which the Up filter predicts from.
class RowFilter {
public:
    explicit RowFilter(int width) : bytes_(4 * static_cast<std::size_t>(width)), previous_(bytes_), current_(bytes_) {}

    void StartOfImage() { std::fill(previous_.begin(), previous_.end(), std::uint8_t{0}); }

    // Writes the filter type byte and 4 * width filtered bytes to `out`.
    void FilterRow(const std::uint8_t* bgra, std::uint8_t* out) {
        ToRgba(bgra, current_.data());
        const std::uint8_t type = ChooseFilter();
        out[0] = type;
        Apply(type, out + 1);
        std::swap(previous_, current_);
    }

private:
    void ToRgba(const std::uint8_t* bgra, std::uint8_t* rgba) const {
        std::size_t i = 0;
#ifdef __SSE2__
        const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
        for (; i + 16 <= bytes_; i += 16) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + i));
            const __m128i blueRed = _mm_andnot_si128(greenAlpha, pixels);
            const __m128i swapped = _mm_or_si128(_mm_slli_epi32(blueRed, 16), _mm_srli_epi32(blueRed, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + i),
                             _mm_or_si128(_mm_and_si128(pixels, greenAlpha), swapped));
        }
#endif
        for (; i < bytes_; i += 4) {
            rgba[i] = bgra[i + 2];
            rgba[i + 1] = bgra[i + 1];
            rgba[i + 2] = bgra[i];
            rgba[i + 3] = bgra[i + 3];
        }
    }

    std::uint8_t ChooseFilter() const {
        const std::uint8_t* x = current_.data();
        const std::uint8_t* b = previous_.data();
        std::uint64_t sums[3] = {0, 0, 0};
        // The first pixel has no left neighbour: Sub leaves it as it is.
        for (std::size_t i = 0; i < 4 && i < bytes_; ++i) {
            sums[0] += Cost(x[i]);
            sums[1] += Cost(x[i]);
            sums[2] += Cost(static_cast<std::uint8_t>(x[i] - b[i]));
        }
        if (bytes_ > 4) AddCosts(x, b, 4, bytes_, sums);
        // Ties go to the cheaper filter to decode; None wins ties because
        // flat rows then stay literal runs.
        std::uint8_t best = kNone;
        std::uint64_t bestCost = sums[0];
        if (sums[1] < bestCost) best = kSub, bestCost = sums[1];
        if (sums[2] < bestCost) best = kUp, bestCost = sums[2];
        return best;
    }

    void Apply(std::uint8_t type, std::uint8_t* out) const {
        const std::uint8_t* x = current_.data();
        const std::size_t first = std::min<std::size_t>(4, bytes_);
        switch (type) {
        case kNone:
            std::memcpy(out, x, bytes_);
            break;
        case kSub:
            std::memcpy(out, x, first);
            Subtract(x + first, x, out + first, bytes_ - first);
            break;
        default:
            Subtract(x, previous_.data(), out, bytes_);
            break;
        }
    }

    std::size_t bytes_;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint8_t> current_;
};

// ---------------------------------------------------------------------------
// Strips

struct ImageGeometry {
    int width = 0;
    int height = 0;
    std::size_t pixelRowBytes = 0;     // 4 * width
    std::size_t filteredRowBytes = 0;  // 1 + 4 * width
    int stripRows = 0;
    int stripCount = 0;
    // Rows before a strip that are filtered again to rebuild the bytes
    // deflate may refer back to. The oldest is filtered without the row
    // above it, so it may come out wrong, but it lies wholly beyond
    // deflate's reach: the newer rows alone span the window.
    int contextRows = 0;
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

// Filters and deflates strips. Each owns a deflater, so one per thread.
class StripCompressor {
public:
    StripCompressor(const ImageGeometry& geometry, DeflateEngine engine, int level)
        : geometry_(geometry), filter_(geometry.width), deflater_(detail::MakeStripDeflater(engine, level)) {}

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
        const std::size_t rowBytes = geometry_.filteredRowBytes;

        // Filtering is a pure function of a row and the one above, so the
        // tail of the previous strips can be rebuilt here exactly as the
        // thread that compressed them produced it.
        filter_.StartOfImage();
        dictionary_.resize(static_cast<std::size_t>(strip.contextRowCount) * rowBytes);
        std::size_t dictionarySize = 0;
        for (int r = 0; r < strip.contextRowCount; ++r) {
            const std::uint8_t* row = strip.context.data() + static_cast<std::size_t>(r) * geometry_.pixelRowBytes;
            filter_.FilterRow(row, dictionary_.data() + dictionarySize);
            dictionarySize += rowBytes;
        }

        const int rows = strip.endRow - strip.firstRow;
        const std::size_t filteredSize = static_cast<std::size_t>(rows) * rowBytes;
        filtered_.resize(filteredSize);
        for (int r = 0; r < rows; ++r) {
            filter_.FilterRow(strip.pixels.data() + static_cast<std::size_t>(r) * geometry_.pixelRowBytes,
                              filtered_.data() + static_cast<std::size_t>(r) * rowBytes);
        }
        strip.filteredSize = filteredSize;
        strip.adler = detail::Adler32(1, filtered_.data(), filteredSize);

        if (!deflater_->Compress(dictionary_.data(), dictionarySize, filtered_.data(), filteredSize, strip.last,
                                 &strip.compressed, &strip.compressedSize))
            return PngWriteResult::OutOfMemory;
        return PngWriteResult::Ok;
    }

    const ImageGeometry& geometry_;
    RowFilter filter_;
    std::unique_ptr<detail::StripDeflater> deflater_;
    std::vector<std::uint8_t> filtered_;
    std::vector<std::uint8_t> dictionary_;
};

// Compresses submitted strips on worker threads, or on the caller's thread
// when there are none. Strips are taken in submission order.
class StripPipeline {
public:
    StripPipeline(const ImageGeometry& geometry, DeflateEngine engine, int level, int threads)
        : geometry_(geometry), engine_(engine), level_(level) {
        if (threads <= 1) {
            inline_ = std::make_unique<StripCompressor>(geometry, engine, level);
            return;
        }
        for (int i = 0; i < threads; ++i) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked still work
            }
        }
        if (workers_.empty()) inline_ = std::make_unique<StripCompressor>(geometry, engine, level);
    }

    ~StripPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

    StripPipeline(const StripPipeline&) = delete;
    StripPipeline& operator=(const StripPipeline&) = delete;

    int Workers() const { return static_cast<int>(workers_.size()); }

    void Submit(Strip* strip) {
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

    void WaitFor(const Strip* strip) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [strip] { return strip->done; });
    }

private:
    void Work() {
        std::unique_ptr<StripCompressor> compressor;
        try {
            compressor = std::make_unique<StripCompressor>(geometry_, engine_, level_);
        } catch (const std::bad_alloc&) {
        }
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

    const ImageGeometry& geometry_;
    DeflateEngine engine_;
    int level_;
    std::unique_ptr<StripCompressor> inline_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Strip*> queue_;
    bool stopping_ = false;
};

// ---------------------------------------------------------------------------
// Output

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

class StringSink : public ByteSink {
public:
    explicit StringSink(std::string* out) : out_(out) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        out_->append(reinterpret_cast<const char*>(data), size);
        return true;
    }

private:
    std::string* out_;
};

class CountingSink : public ByteSink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        count_ += size;
        return true;
    }
    std::uint64_t Count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

bool WriteChunk(ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    PutBigEndian32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = detail::Crc32(0, head + 4, 4);
    if (size > 0) crc = detail::Crc32(crc, data, size);
    std::uint8_t tail[4];
    PutBigEndian32(tail, static_cast<std::uint32_t>(crc));
    return sink.Write(head, 8) && (size == 0 || sink.Write(data, size)) && sink.Write(tail, 4);
}

// Gathers the zlib stream into IDAT chunks of a fixed size as it arrives.
class IdatWriter {
public:
    explicit IdatWriter(ByteSink& sink) : sink_(sink) { pending_.reserve(kIdatChunkBytes); }

    bool Append(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t take = std::min(size, kIdatChunkBytes - pending_.size());
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            size -= take;
            if (pending_.size() == kIdatChunkBytes && !Flush()) return false;
        }
        return true;
    }

    bool Flush() {
        if (pending_.empty()) return true;
        const bool ok = WriteChunk(sink_, "IDAT", pending_.data(), pending_.size());
        pending_.clear();
        return ok;
    }

private:
    ByteSink& sink_;
    std::vector<std::uint8_t> pending_;
};

std::optional<ImageGeometry> MakeGeometry(int width, int height, int stripRowsOption) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const std::uint64_t filteredRowBytes = 1 + 4 * static_cast<std::uint64_t>(width);
    if (filteredRowBytes > kMaxRowBytes) return std::nullopt;

    ImageGeometry g;
    g.width = width;
    g.height = height;
    g.pixelRowBytes = static_cast<std::size_t>(filteredRowBytes - 1);
    g.filteredRowBytes = static_cast<std::size_t>(filteredRowBytes);
    const std::size_t rowsWanted = stripRowsOption > 0
                                       ? static_cast<std::size_t>(stripRowsOption)
                                       : (kTargetStripBytes + g.pixelRowBytes - 1) / g.pixelRowBytes;
    const std::size_t rowsAllowed = std::max<std::size_t>(1, kMaxStripBytes / g.filteredRowBytes);
    g.stripRows = static_cast<int>(std::min({rowsWanted, rowsAllowed, static_cast<std::size_t>(height)}));
    g.stripCount = static_cast<int>((static_cast<std::int64_t>(height) + g.stripRows - 1) / g.stripRows);
    g.contextRows = static_cast<int>((kWindowBytes + g.filteredRowBytes - 1) / g.filteredRowBytes) + 1;
    return g;
}

int ThreadCount(int requested, int strips) {
    int threads = requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
    // More than a few hundred threads only adds memory; fewer than one means
    // hardware_concurrency could not tell.
    threads = std::clamp(threads, 1, 256);
    return std::min(threads, strips);
}

// The two-byte zlib header; its level field only describes, so any value is
// valid, but readers show it.
void ZlibHeader(DeflateEngine engine, int level, std::uint8_t out[2]) {
    const int levelField = detail::HeaderLevelField(engine, level);
    const int cmf = 0x78;  // deflate, 32 KiB window
    int flg = levelField << 6;
    const int remainder = (cmf * 256 + flg) % 31;
    if (remainder != 0) flg += 31 - remainder;
    out[0] = static_cast<std::uint8_t>(cmf);
    out[1] = static_cast<std::uint8_t>(flg);
}

// Keeps the last `keep` BGRA rows seen so far, to hand to the next strip.
class RowHistory {
public:
    RowHistory(std::size_t rowBytes, int keep) : rowBytes_(rowBytes), keep_(keep) {}

    void CopyTo(Strip& strip) const {
        strip.context.assign(rows_.begin(), rows_.end());
        strip.contextRowCount = count_;
    }

    void Add(const std::uint8_t* pixels, int rowCount) {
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

private:
    std::size_t rowBytes_;
    int keep_;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> next_;
    int count_ = 0;
};

PngWriteResult Encode(ByteSink& sink, int width, int height, const RowProducer& producer,
                      const PngWriteOptions& options) {
    const std::optional<ImageGeometry> maybeGeometry = MakeGeometry(width, height, options.stripRows);
    if (!maybeGeometry) return PngWriteResult::InvalidSize;
    if (!producer) return PngWriteResult::ProducerFailed;
    const ImageGeometry& geometry = *maybeGeometry;

    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13];
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;   // bits per channel
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    std::uint8_t gamma[4];
    PutBigEndian32(gamma, options.gamma);
    if (!sink.Write(kSignature, 8) || !WriteChunk(sink, "IHDR", header, 13) ||
        (options.writeGamma && !WriteChunk(sink, "gAMA", gamma, 4)))
        return PngWriteResult::WriteFailed;

    IdatWriter idat(sink);
    std::uint8_t zlibHeader[2];
    ZlibHeader(options.engine, options.level, zlibHeader);
    if (!idat.Append(zlibHeader, 2)) return PngWriteResult::WriteFailed;

    // Strips outlive the pipeline, which may still be touching them.
    std::deque<std::unique_ptr<Strip>> inFlight;
    std::vector<std::unique_ptr<Strip>> spare;
    StripPipeline pipeline(geometry, options.engine, options.level, ThreadCount(options.threads, geometry.stripCount));
    // One strip being produced and one waiting to be written besides those
    // being compressed keeps every worker busy.
    const std::size_t maxInFlight = static_cast<std::size_t>(pipeline.Workers()) + 2;
    RowHistory history(geometry.pixelRowBytes, geometry.contextRows);
    std::uint32_t adler = 1;

    auto writeOldest = [&]() -> PngWriteResult {
        std::unique_ptr<Strip> strip = std::move(inFlight.front());
        inFlight.pop_front();
        pipeline.WaitFor(strip.get());
        if (strip->status != PngWriteResult::Ok) return strip->status;
        adler = detail::Adler32Combine(adler, strip->adler, strip->filteredSize);
        if (!idat.Append(strip->compressed.data(), strip->compressedSize)) return PngWriteResult::WriteFailed;
        if (options.progress) options.progress(strip->endRow, height);
        spare.push_back(std::move(strip));
        return PngWriteResult::Ok;
    };

    for (int s = 0; s < geometry.stripCount; ++s) {
        if (inFlight.size() >= maxInFlight) {
            const PngWriteResult r = writeOldest();
            if (r != PngWriteResult::Ok) return r;
        }
        std::unique_ptr<Strip> strip;
        if (!spare.empty()) {
            strip = std::move(spare.back());
            spare.pop_back();
        } else {
            strip = std::make_unique<Strip>();
        }
        strip->firstRow = s * geometry.stripRows;
        strip->endRow = std::min(height, strip->firstRow + geometry.stripRows);
        strip->last = s + 1 == geometry.stripCount;
        strip->done = false;
        strip->status = PngWriteResult::Ok;
        const int rows = strip->endRow - strip->firstRow;
        // Cleared so a producer that skips pixels still gives the same file.
        strip->pixels.assign(static_cast<std::size_t>(rows) * geometry.pixelRowBytes, 0);
        history.CopyTo(*strip);

        const PixelView view{width, rows, static_cast<std::ptrdiff_t>(geometry.pixelRowBytes), strip->pixels.data()};
        if (!producer(strip->firstRow, strip->endRow, view)) return PngWriteResult::ProducerFailed;
        history.Add(strip->pixels.data(), rows);

        pipeline.Submit(strip.get());
        inFlight.push_back(std::move(strip));
    }
    while (!inFlight.empty()) {
        const PngWriteResult r = writeOldest();
        if (r != PngWriteResult::Ok) return r;
    }

    std::uint8_t trailer[4];
    PutBigEndian32(trailer, adler);
    if (!idat.Append(trailer, 4) || !idat.Flush() || !WriteChunk(sink, "IEND", nullptr, 0))
        return PngWriteResult::WriteFailed;
    return PngWriteResult::Ok;
}

PngWriteResult EncodeCatchingMemory(ByteSink& sink, int width, int height, const RowProducer& producer,
                                    const PngWriteOptions& options) {
    try {
        return Encode(sink, width, height, producer, options);
    } catch (const std::bad_alloc&) {
        return PngWriteResult::OutOfMemory;
    }
}

// ---------------------------------------------------------------------------
// Files. Everything that differs between platforms is in these few
// functions at the bottom.

std::FILE* OpenForWriting(const std::wstring& path);
bool FlushToDisk(std::FILE* file);
bool ReplaceFileWith(const std::wstring& from, const std::wstring& to);
void RemoveFile(const std::wstring& path);
unsigned long CurrentProcessId();

// The temporary file while it is written; removed unless committed.
class TemporaryFile : public ByteSink {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)), file_(OpenForWriting(path_)) {
        created_ = file_ != nullptr;
    }
    ~TemporaryFile() override {
        if (file_) std::fclose(file_);
        if (created_ && !committed_) RemoveFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    bool Write(const std::uint8_t* data, std::size_t size) override {
        return std::fwrite(data, 1, size, file_) == size;
    }

    // Data on disk and the file closed, then renamed over `target`.
    bool CommitAs(const std::wstring& target) {
        const bool flushed = FlushToDisk(file_);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!flushed || !closed || !ReplaceFileWith(path_, target)) return false;
        committed_ = true;
        return true;
    }

private:
    std::wstring path_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace

PngWriteResult EncodePng(int width, int height, const RowProducer& producer, const PngWriteOptions& options,
                         std::string* png) {
    if (png == nullptr) return PngWriteResult::WriteFailed;
    png->clear();
    StringSink sink(png);
    const PngWriteResult result = EncodeCatchingMemory(sink, width, height, producer, options);
    if (result != PngWriteResult::Ok) {
        png->clear();
        png->shrink_to_fit();
    }
    return result;
}

PngWriteResult MeasurePng(int width, int height, const RowProducer& producer, const PngWriteOptions& options,
                          std::uint64_t* bytes) {
    if (bytes == nullptr) return PngWriteResult::WriteFailed;
    CountingSink sink;
    const PngWriteResult result = EncodeCatchingMemory(sink, width, height, producer, options);
    *bytes = result == PngWriteResult::Ok ? sink.Count() : 0;
    return result;
}

PngWriteResult WritePngFile(const std::wstring& path, int width, int height, const RowProducer& producer,
                            const PngWriteOptions& options) {
    if (!MakeGeometry(width, height, options.stripRows)) return PngWriteResult::InvalidSize;
    try {
        TemporaryFile file(TemporaryPathFor(path));
        if (!file.IsOpen()) return PngWriteResult::CannotCreate;
        const PngWriteResult result = EncodeCatchingMemory(file, width, height, producer, options);
        if (result != PngWriteResult::Ok) return result;
        return file.CommitAs(path) ? PngWriteResult::Ok : PngWriteResult::WriteFailed;
    } catch (const std::bad_alloc&) {
        return PngWriteResult::OutOfMemory;
    }
}

std::wstring TemporaryPathFor(const std::wstring& path) {
    return path + L".duoglint-tmp-" + std::to_wstring(CurrentProcessId());
}

namespace {

#ifdef _WIN32

std::FILE* OpenForWriting(const std::wstring& path) {
    return _wfopen(plinth::misc::ToLongPath(path).c_str(), L"wb");
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(plinth::misc::ToLongPath(from).c_str(), plinth::misc::ToLongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::wstring& path) { DeleteFileW(plinth::misc::ToLongPath(path).c_str()); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

#else

std::FILE* OpenForWriting(const std::wstring& path) { return std::fopen(plinth::misc::ToUtf8(path).c_str(), "wb"); }

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
    return std::rename(plinth::misc::ToUtf8(from).c_str(), plinth::misc::ToUtf8(to).c_str()) == 0;
}

void RemoveFile(const std::wstring& path) { std::remove(plinth::misc::ToUtf8(path).c_str()); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

#endif

}  // namespace

}  // namespace imaging
