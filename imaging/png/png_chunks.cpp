// PNG chunks, each with its CRC, and the IDAT chunks the zlib stream fills.
#include "imaging/png/png_chunks.h"

#include <algorithm>
#include <cstring>

#include "imaging/deflate/checksums.h"

namespace imaging::detail {

namespace {

// IDAT payloads are cut at this size so the pending bytes stay bounded
// whatever one strip compresses to.
constexpr std::size_t kIdatChunkBytes = std::size_t{1} << 20;

}  // namespace

void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

bool WriteChunk(ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    PutBigEndian32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data, not the length.
    std::uint32_t crc = Crc32(0, head + 4, 4);
    if (size > 0) crc = Crc32(crc, data, size);
    std::uint8_t tail[4];
    PutBigEndian32(tail, crc);
    return sink.Write(head, 8) && (size == 0 || sink.Write(data, size)) && sink.Write(tail, 4);
}

IdatWriter::IdatWriter(ByteSink& sink) : sink_(sink) { pending_.reserve(kIdatChunkBytes); }

bool IdatWriter::Append(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t take = std::min(size, kIdatChunkBytes - pending_.size());
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        size -= take;
        if (pending_.size() == kIdatChunkBytes && !Flush()) return false;
    }
    return true;
}

bool IdatWriter::Flush() {
    if (pending_.empty()) return true;
    const bool ok = WriteChunk(sink_, "IDAT", pending_.data(), pending_.size());
    pending_.clear();
    return ok;
}

}  // namespace imaging::detail
