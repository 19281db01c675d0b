#pragma once
// Raw deflate of one strip, continuing a stream compressed elsewhere, by
// any of the engines. Used by the PNG writer only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/deflate/engine_choice.h"

namespace imaging::detail {

class StripDeflater {
public:
    virtual ~StripDeflater() = default;

    // Compresses `input` as the continuation of one deflate stream whose
    // preceding bytes are `history` (of which only the last 32 KiB can
    // matter; an engine that does not use history ignores it). Unless
    // `last`, the output ends on a byte boundary with the final-block bit
    // clear, so pieces concatenate; with `last` it closes the stream.
    // `output` is grown as needed; `*outputSize` bytes are valid. False when
    // the engine fails; memory it cannot have throws std::bad_alloc instead.
    virtual bool Compress(const std::uint8_t* history, std::size_t historySize, const std::uint8_t* input,
                          std::size_t inputSize, bool last, std::vector<std::uint8_t>* output,
                          std::size_t* outputSize) = 0;
};

// Null when the engine cannot start (out of memory). `level` < 0 is the
// engine's default, and larger values are clamped to its range.
std::unique_ptr<StripDeflater> MakeStripDeflater(DeflateEngine engine, int level);

// The zlib header's level field describes the compressor; readers show it.
int HeaderLevelField(DeflateEngine engine, int level);

// Each engine, in its own file (deflate_zlib.cpp, deflate_isal.cpp,
// deflate_libdeflate.cpp): its deflater, and the level it uses when asked
// for `level`.
std::unique_ptr<StripDeflater> MakeZlibDeflater(int level);
int ZlibLevel(int level);
std::unique_ptr<StripDeflater> MakeIsalDeflater(int level);
int IsalLevel(int level);
std::unique_ptr<StripDeflater> MakeLibdeflateDeflater(int level);
int LibdeflateLevel(int level);

}  // namespace imaging::detail
