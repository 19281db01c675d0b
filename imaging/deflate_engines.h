#pragma once
// Raw deflate of one strip, continuing a stream compressed elsewhere. Used
// by the PNG writer only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/png_writer.h"

namespace imaging::detail {

class StripDeflater {
public:
    virtual ~StripDeflater() = default;

    // Compresses `input` as if it followed `history` (the stream's preceding
    // bytes, of which only the last 32 KiB can matter) in one deflate
    // stream. Unless `last`, the output ends on a byte boundary with the
    // final-block bit clear, so pieces concatenate; with `last` it closes the
    // stream. `output` is grown as needed; `*outputSize` bytes are valid.
    virtual bool Compress(const std::uint8_t* history, std::size_t historySize, const std::uint8_t* input,
                          std::size_t inputSize, bool last, std::vector<std::uint8_t>* output,
                          std::size_t* outputSize) = 0;
};

// Null when the engine cannot start (out of memory). An engine this build
// does not have is replaced by zlib; `level` < 0 is the engine's default,
// and larger values are clamped to its range.
std::unique_ptr<StripDeflater> MakeStripDeflater(DeflateEngine engine, int level);

// The zlib header's level field describes the compressor; readers show it.
int HeaderLevelField(DeflateEngine engine, int level);

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
// Adler-32 of A followed by B, from those of A and B and B's length.
std::uint32_t Adler32Combine(std::uint32_t adlerA, std::uint32_t adlerB, std::uint64_t sizeB);
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace imaging::detail
