#pragma once
// PNG files taken apart chunk by chunk, with zlib checking each chunk's CRC,
// so tests read what was written without the writer's own code.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace testsupport {

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcOk = false;
};

inline std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// Every whole chunk after the signature, in order; reading stops at the
// first chunk the bytes cannot hold.
inline std::vector<PngChunk> ReadPngChunks(const std::vector<std::uint8_t>& bytes) {
    std::vector<PngChunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = BigEndian32(&bytes[at]);
        if (length > bytes.size() - at - 12) break;
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        chunk.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        const uLong crc = crc32(0L, &bytes[at + 4], static_cast<uInt>(length + 4));
        chunk.crcOk = crc == BigEndian32(&bytes[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + std::size_t{length};
    }
    return chunks;
}

template <typename Path>
std::vector<PngChunk> ReadPngChunksFromFile(const Path& path) {
    return ReadPngChunks(ReadFileBytes(path));
}

// The gAMA chunk's value, or nothing when there is none.
template <typename Path>
std::optional<std::uint32_t> GammaChunkValue(const Path& path) {
    for (const PngChunk& chunk : ReadPngChunksFromFile(path)) {
        if (chunk.type == "gAMA" && chunk.data.size() == 4) return BigEndian32(chunk.data.data());
    }
    return std::nullopt;
}

}  // namespace testsupport
