// Strip deflate with libdeflate, the writer's thorough engine: at levels 10
// to 12 it parses each buffer near-optimally, for files several percent
// smaller than zlib's strongest level, at several times its cost. It
// compresses whole buffers only, so each strip is a stream of its own, made
// joinable afterwards, and refers back into nothing before it.
#include <libdeflate.h>

#include <algorithm>
#include <memory>

#include "imaging/deflate/deflate_engines.h"
#include "imaging/deflate/deflate_join.h"

namespace imaging::detail {

namespace {

// libdeflate's own default.
constexpr int kDefaultLevel = 6;
constexpr int kMaxLevel = 12;
// What MakeJoinable adds: at most a byte of header bits, then four.
constexpr std::size_t kJoinBytes = 5;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

class LibdeflateDeflater : public StripDeflater {
public:
    explicit LibdeflateDeflater(libdeflate_compressor* compressor) : compressor_(compressor) {}

    bool Compress(const std::uint8_t*, std::size_t, const std::uint8_t* input, std::size_t inputSize, bool last,
                  std::vector<std::uint8_t>* output, std::size_t* outputSize) override {
        output->resize(libdeflate_deflate_compress_bound(compressor_.get(), inputSize) + kJoinBytes);
        std::size_t produced =
            libdeflate_deflate_compress(compressor_.get(), input, inputSize, output->data(), output->size());
        // The bound always leaves room, so 0 cannot happen for want of it.
        if (produced == 0) return false;
        if (!last && !MakeJoinable(output, &produced)) return false;
        *outputSize = produced;
        return true;
    }

private:
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor_;
};

}  // namespace

int LibdeflateLevel(int level) { return level < 0 ? kDefaultLevel : std::min(level, kMaxLevel); }

std::unique_ptr<StripDeflater> MakeLibdeflateDeflater(int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(LibdeflateLevel(level));
    if (compressor == nullptr) return nullptr;
    return std::make_unique<LibdeflateDeflater>(compressor);
}

}  // namespace imaging::detail
