#include "imaging/deflate_engines.h"

#include <zlib.h>

#include <algorithm>

namespace imaging::detail {

#ifdef DUOGLINT_HAVE_ISAL
// In deflate_isal.cpp, built only where the library exists.
std::unique_ptr<StripDeflater> MakeIsalDeflater(int level);
int IsalLevel(int level);
#endif
#ifdef DUOGLINT_ISAL_ASSEMBLY
// Only where ISA-L has its assembly: its portable C checksums are slower
// than zlib's.
std::uint32_t IsalAdler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
std::uint32_t IsalCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
#endif

namespace {

// zlib counts in 32-bit uInt; larger buffers go in pieces of this size.
constexpr std::size_t kZlibPiece = std::size_t{1} << 30;

int ZlibLevel(int level) { return level < 0 ? 6 : std::min(level, 9); }

class ZlibDeflater : public StripDeflater {
public:
    explicit ZlibDeflater(int level) {
        // Negative window bits: raw deflate, since the one zlib header and
        // the combined checksum are written around all strips.
        ready_ = deflateInit2(&stream_, ZlibLevel(level), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ZlibDeflater() override {
        if (ready_) deflateEnd(&stream_);
    }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    bool Ready() const { return ready_; }

    bool Compress(const std::uint8_t* history, std::size_t historySize, const std::uint8_t* input,
                  std::size_t inputSize, bool last, std::vector<std::uint8_t>* output,
                  std::size_t* outputSize) override {
        if (inputSize > kZlibPiece) return false;  // the writer's strips are far smaller
        if (deflateReset(&stream_) != Z_OK) return false;
        if (historySize > 0) {
            const std::size_t used = std::min<std::size_t>(historySize, 32768);
            if (deflateSetDictionary(&stream_, history + historySize - used, static_cast<uInt>(used)) != Z_OK)
                return false;
        }
        // A sync flush ends the piece on a byte boundary with the
        // final-block bit clear.
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        output->resize(deflateBound(&stream_, static_cast<uLong>(inputSize)) + 16);
        stream_.next_in = const_cast<Bytef*>(input);
        stream_.avail_in = static_cast<uInt>(inputSize);
        std::size_t produced = 0;
        for (;;) {
            stream_.next_out = output->data() + produced;
            stream_.avail_out = static_cast<uInt>(std::min(output->size() - produced, kZlibPiece));
            const std::size_t room = stream_.avail_out;
            const int rc = deflate(&stream_, flush);
            produced += room - stream_.avail_out;
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            // Room left means the flush is complete; only Z_FINISH must go
            // on to the end of the stream, and zlib never stops short of it.
            if (stream_.avail_out != 0) {
                if (last) return false;
                break;
            }
            output->resize(output->size() * 2);
        }
        *outputSize = produced;
        return true;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<StripDeflater> MakeStripDeflater(DeflateEngine engine, int level) {
#ifdef DUOGLINT_HAVE_ISAL
    if (engine == DeflateEngine::Isal) return MakeIsalDeflater(level);
#else
    (void)engine;
#endif
    auto zlib = std::make_unique<ZlibDeflater>(level);
    if (!zlib->Ready()) return nullptr;
    return zlib;
}

int HeaderLevelField(DeflateEngine engine, int level) {
#ifdef DUOGLINT_HAVE_ISAL
    // ISA-L's levels are all fast ones by zlib's measure.
    if (engine == DeflateEngine::Isal) return IsalLevel(level) <= 1 ? 0 : 1;
#else
    (void)engine;
#endif
    const int effective = ZlibLevel(level);
    return effective <= 1 ? 0 : effective <= 5 ? 1 : effective == 6 ? 2 : 3;
}

#ifndef DUOGLINT_ISAL_ASSEMBLY
namespace {

// zlib's checksums take at most a uInt of bytes per call.
template <typename Checksum>
std::uint32_t ZlibChecksum(Checksum checksum, std::uint32_t start, const std::uint8_t* data, std::size_t size) {
    uLong value = start;
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(size - done, kZlibPiece);
        value = checksum(value, data + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace
#endif

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
#ifdef DUOGLINT_ISAL_ASSEMBLY
    return IsalAdler32(adler, data, size);
#else
    return ZlibChecksum(adler32, adler, data, size);
#endif
}

std::uint32_t Adler32Combine(std::uint32_t adlerA, std::uint32_t adlerB, std::uint64_t sizeB) {
    // z_off_t is 32 bits on Windows; the writer's strips stay far below.
    return static_cast<std::uint32_t>(adler32_combine(adlerA, adlerB, static_cast<z_off_t>(sizeB)));
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef DUOGLINT_ISAL_ASSEMBLY
    return IsalCrc32(crc, data, size);
#else
    return ZlibChecksum(crc32, crc, data, size);
#endif
}

}  // namespace imaging::detail
