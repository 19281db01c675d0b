#pragma once
// PNG's chunk layer: length, type, data and CRC, and the zlib stream cut
// into IDAT chunks as it arrives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/files/byte_sink.h"

namespace imaging::detail {

void PutBigEndian32(std::uint8_t* out, std::uint32_t value);

// One chunk of `size` bytes of `data`; `type` is its four letters.
bool WriteChunk(ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t size);

// Gathers the zlib stream into IDAT chunks of a fixed size as it arrives.
class IdatWriter {
public:
    explicit IdatWriter(ByteSink& sink);

    bool Append(const std::uint8_t* data, std::size_t size);
    // Writes what is pending as a last, shorter chunk.
    bool Flush();

private:
    ByteSink& sink_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace imaging::detail
