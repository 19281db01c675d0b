// The PNG encoder: signature and header chunks, the image as one zlib stream
// made strip by strip, the end chunk; into memory, a byte count or a file.
// Also what each compression setting means for the strips.
#include "imaging/png/png_writer.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/deflate/checksums.h"
#include "imaging/deflate/deflate_engines.h"
#include "imaging/files/byte_sink.h"
#include "imaging/files/file_output.h"
#include "imaging/png/png_chunks.h"
#include "imaging/png/strip.h"
#include "imaging/png/strip_pipeline.h"

namespace imaging {

namespace {

using detail::ByteSink;
using detail::IdatWriter;
using detail::ImageGeometry;
using detail::PutBigEndian32;
using detail::Strip;
using detail::StripEncoding;
using detail::WriteChunk;

// Best's engine and level: libdeflate's strongest. Measured on photograph
// pairs, levels 11 and 10 write files 0.1 % and 0.35 % larger in about a
// sixth and a third less time; below 10 it stops parsing near-optimally and
// loses 10 %.
constexpr int kBestLevel = 12;

StripEncoding EncodingFor(const PngWriteOptions& options) {
    switch (options.compression) {
    case PngCompression::Fast: return {options.engine, options.level, false};
    case PngCompression::Best: return {DeflateEngine::Libdeflate, kBestLevel, true};
    }
    return {};
}

// Whether every pixel the producer makes is opaque; nothing when it fails.
// Stops at the first pixel that is not.
std::optional<bool> AllOpaque(const ImageGeometry& geometry, const RowProducer& producer) {
    std::vector<std::uint8_t> pixels;
    for (int firstRow = 0; firstRow < geometry.height; firstRow += geometry.stripRows) {
        const int rows = std::min(geometry.stripRows, geometry.height - firstRow);
        // Cleared as the strips that are written are, so a producer that
        // skips pixels is judged by what would be written.
        pixels.assign(static_cast<std::size_t>(rows) * geometry.pixelRowBytes, 0);
        const PixelView view{geometry.width, rows, static_cast<std::ptrdiff_t>(geometry.pixelRowBytes), pixels.data()};
        if (!producer(firstRow, firstRow + rows, view)) return std::nullopt;
        for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) {
            if (pixels[alpha] != 0xFF) return false;
        }
    }
    return true;
}

// Signature, IHDR, and gAMA unless it is left out.
bool WriteHead(ByteSink& sink, const ImageGeometry& geometry, const PngWriteOptions& options) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13];
    PutBigEndian32(header, static_cast<std::uint32_t>(geometry.width));
    PutBigEndian32(header + 4, static_cast<std::uint32_t>(geometry.height));
    header[8] = 8;                               // bits per channel
    header[9] = geometry.channels == 4 ? 6 : 2;  // RGBA or RGB
    header[10] = 0;                              // deflate
    header[11] = 0;                              // adaptive filtering
    header[12] = 0;                              // no interlace
    std::uint8_t gamma[4];
    PutBigEndian32(gamma, options.gamma);
    return sink.Write(kSignature, 8) && WriteChunk(sink, "IHDR", header, 13) &&
           (!options.writeGamma || WriteChunk(sink, "gAMA", gamma, 4));
}

// The two-byte zlib header; its level field only describes, so any value is
// valid, but readers show it.
bool WriteZlibHeader(IdatWriter& idat, DeflateEngine engine, int level) {
    const int levelField = detail::HeaderLevelField(engine, level);
    const int cmf = 0x78;  // deflate, 32 KiB window
    int flg = levelField << 6;
    const int remainder = (cmf * 256 + flg) % 31;
    if (remainder != 0) flg += 31 - remainder;
    const std::uint8_t header[2] = {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
    return idat.Append(header, 2);
}

// The zlib stream's checksum, the last IDAT, and IEND.
bool WriteTail(ByteSink& sink, IdatWriter& idat, std::uint32_t adler) {
    std::uint8_t trailer[4];
    PutBigEndian32(trailer, adler);
    return idat.Append(trailer, 4) && idat.Flush() && WriteChunk(sink, "IEND", nullptr, 0);
}

// Takes the image from the producer strip by strip, has the pipeline
// compress the strips, and appends the results to the IDAT chunks in order,
// keeping the stream's checksum.
class StripStream {
public:
    StripStream(const ImageGeometry& geometry, const StripEncoding& encoding, const PngWriteOptions& options,
                IdatWriter& idat)
        : geometry_(geometry),
          options_(options),
          idat_(idat),
          pipeline_(geometry, encoding, detail::ThreadCount(options.threads, geometry.stripCount)),
          // One strip being produced and one waiting to be written besides
          // those being compressed keeps every worker busy.
          maxInFlight_(static_cast<std::size_t>(pipeline_.Workers()) + 2),
          history_(geometry.pixelRowBytes, encoding.thorough ? 0 : geometry.contextRows) {}

    PngWriteResult Run(const RowProducer& producer) {
        for (int s = 0; s < geometry_.stripCount; ++s) {
            if (inFlight_.size() >= maxInFlight_) {
                if (const PngWriteResult r = WriteOldest(); r != PngWriteResult::Ok) return r;
            }
            if (!ProduceAndSubmit(s, producer)) return PngWriteResult::ProducerFailed;
        }
        while (!inFlight_.empty()) {
            if (const PngWriteResult r = WriteOldest(); r != PngWriteResult::Ok) return r;
        }
        return PngWriteResult::Ok;
    }

    std::uint32_t Adler() const { return adler_; }

private:
    bool ProduceAndSubmit(int index, const RowProducer& producer) {
        std::unique_ptr<Strip> strip = TakeStrip();
        strip->firstRow = index * geometry_.stripRows;
        strip->endRow = std::min(geometry_.height, strip->firstRow + geometry_.stripRows);
        strip->last = index + 1 == geometry_.stripCount;
        strip->done = false;
        strip->status = PngWriteResult::Ok;
        const int rows = strip->endRow - strip->firstRow;
        // Cleared so a producer that skips pixels still gives the same file.
        strip->pixels.assign(static_cast<std::size_t>(rows) * geometry_.pixelRowBytes, 0);
        history_.CopyTo(*strip);

        const PixelView view{geometry_.width, rows, static_cast<std::ptrdiff_t>(geometry_.pixelRowBytes),
                             strip->pixels.data()};
        if (!producer(strip->firstRow, strip->endRow, view)) return false;
        history_.Add(strip->pixels.data(), rows);

        pipeline_.Submit(strip.get());
        inFlight_.push_back(std::move(strip));
        return true;
    }

    PngWriteResult WriteOldest() {
        std::unique_ptr<Strip> strip = std::move(inFlight_.front());
        inFlight_.pop_front();
        pipeline_.WaitFor(strip.get());
        if (strip->status != PngWriteResult::Ok) return strip->status;
        adler_ = detail::Adler32Combine(adler_, strip->adler, strip->filteredSize);
        if (!idat_.Append(strip->compressed.data(), strip->compressedSize)) return PngWriteResult::WriteFailed;
        if (options_.progress) options_.progress(strip->endRow, geometry_.height);
        spare_.push_back(std::move(strip));
        return PngWriteResult::Ok;
    }

    // A written strip's buffers are used again.
    std::unique_ptr<Strip> TakeStrip() {
        if (spare_.empty()) return std::make_unique<Strip>();
        std::unique_ptr<Strip> strip = std::move(spare_.back());
        spare_.pop_back();
        return strip;
    }

    const ImageGeometry& geometry_;
    const PngWriteOptions& options_;
    IdatWriter& idat_;
    // Declared before the pipeline, so that they outlive it: it may still
    // be touching them.
    std::deque<std::unique_ptr<Strip>> inFlight_;
    std::vector<std::unique_ptr<Strip>> spare_;
    detail::StripPipeline pipeline_;
    std::size_t maxInFlight_;
    detail::RowHistory history_;
    std::uint32_t adler_ = 1;
};

PngWriteResult Encode(ByteSink& sink, int width, int height, const RowProducer& producer,
                      const PngWriteOptions& options) {
    std::optional<ImageGeometry> geometry = detail::MakeGeometry(width, height, options.stripRows);
    if (!geometry) return PngWriteResult::InvalidSize;
    if (!producer) return PngWriteResult::ProducerFailed;
    const StripEncoding encoding = EncodingFor(options);
    if (options.compression == PngCompression::Best) {
        // An alpha channel that is 255 throughout costs a few percent of
        // the file for nothing.
        const std::optional<bool> opaque = AllOpaque(*geometry, producer);
        if (!opaque) return PngWriteResult::ProducerFailed;
        if (*opaque) geometry = detail::MakeGeometry(width, height, options.stripRows, 3);
    }
    if (!WriteHead(sink, *geometry, options)) return PngWriteResult::WriteFailed;
    IdatWriter idat(sink);
    if (!WriteZlibHeader(idat, encoding.engine, encoding.level)) return PngWriteResult::WriteFailed;
    StripStream strips(*geometry, encoding, options, idat);
    if (const PngWriteResult result = strips.Run(producer); result != PngWriteResult::Ok) return result;
    return WriteTail(sink, idat, strips.Adler()) ? PngWriteResult::Ok : PngWriteResult::WriteFailed;
}

PngWriteResult EncodeCatchingMemory(ByteSink& sink, int width, int height, const RowProducer& producer,
                                    const PngWriteOptions& options) {
    try {
        return Encode(sink, width, height, producer, options);
    } catch (const std::bad_alloc&) {
        return PngWriteResult::OutOfMemory;
    }
}

}  // namespace

PngWriteResult EncodePng(int width, int height, const RowProducer& producer, const PngWriteOptions& options,
                         std::string* png) {
    if (png == nullptr) return PngWriteResult::WriteFailed;
    png->clear();
    detail::StringSink sink(png);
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
    detail::CountingSink sink;
    const PngWriteResult result = EncodeCatchingMemory(sink, width, height, producer, options);
    *bytes = result == PngWriteResult::Ok ? sink.Count() : 0;
    return result;
}

namespace {

// The encoder's result where the bytes could not be made, else the file's.
// `encoded` is read only after the write it comes from has ended.
PngWriteResult Written(detail::OutputResult output, PngWriteResult encoded) {
    switch (output) {
    case detail::OutputResult::Ok: return PngWriteResult::Ok;
    case detail::OutputResult::CannotCreate: return PngWriteResult::CannotCreate;
    case detail::OutputResult::ReadOnly: return PngWriteResult::TargetReadOnly;
    case detail::OutputResult::WriteFailed: return PngWriteResult::WriteFailed;
    case detail::OutputResult::FillFailed: return encoded;
    }
    return PngWriteResult::WriteFailed;
}

// The encoder as the file side calls it, its result kept in `encoded`.
detail::FillOutput EncodingInto(int width, int height, const RowProducer& producer, const PngWriteOptions& options,
                                PngWriteResult* encoded) {
    return [=, &producer, &options](detail::ByteSink& sink) {
        *encoded = EncodeCatchingMemory(sink, width, height, producer, options);
        return *encoded == PngWriteResult::Ok;
    };
}

}  // namespace

PngWriteResult WritePngFile(const std::filesystem::path& path, int width, int height, const RowProducer& producer,
                            const PngWriteOptions& options, std::error_code* systemError) {
    if (!detail::MakeGeometry(width, height, options.stripRows)) return PngWriteResult::InvalidSize;
    PngWriteResult encoded = PngWriteResult::Ok;
    const detail::FillOutput encode = EncodingInto(width, height, producer, options, &encoded);
    try {
        const detail::OutputResult output = detail::WriteToPath(path, encode, systemError);
        return Written(output, encoded);
    } catch (const std::bad_alloc&) {
        return PngWriteResult::OutOfMemory;
    }
}

PngWriteResult WritePngStream(std::FILE* stream, int width, int height, const RowProducer& producer,
                              const PngWriteOptions& options, std::error_code* systemError) {
    if (!detail::MakeGeometry(width, height, options.stripRows)) return PngWriteResult::InvalidSize;
    PngWriteResult encoded = PngWriteResult::Ok;
    const detail::FillOutput encode = EncodingInto(width, height, producer, options, &encoded);
    const detail::OutputResult output = detail::WriteToStream(stream, encode, systemError);
    return Written(output, encoded);
}

}  // namespace imaging
