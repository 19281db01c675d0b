// Strip deflate with zlib, the engine every PNG reader is measured against.
#include <zlib.h>

#include <algorithm>

#include "imaging/deflate/deflate_engines.h"

namespace imaging::detail {

namespace {

// zlib counts in 32-bit uInt; larger buffers go in pieces of this size.
constexpr std::size_t kZlibPiece = std::size_t{1} << 30;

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
        if (deflateReset(&stream_) != Z_OK || !SetHistory(history, historySize)) return false;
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
    bool SetHistory(const std::uint8_t* history, std::size_t historySize) {
        if (historySize == 0) return true;
        const std::size_t used = std::min<std::size_t>(historySize, 32768);
        return deflateSetDictionary(&stream_, history + historySize - used, static_cast<uInt>(used)) == Z_OK;
    }

    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

int ZlibLevel(int level) { return level < 0 ? 6 : std::min(level, 9); }

std::unique_ptr<StripDeflater> MakeZlibDeflater(int level) {
    auto zlib = std::make_unique<ZlibDeflater>(level);
    if (!zlib->Ready()) return nullptr;
    return zlib;
}

}  // namespace imaging::detail
