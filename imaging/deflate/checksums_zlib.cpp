// Adler-32 and CRC-32 by zlib, in the 32-bit builds.
#include <zlib.h>

#include <algorithm>

#include "imaging/deflate/checksums.h"

namespace imaging::detail {

namespace {

// zlib's checksums take at most a uInt of bytes per call.
constexpr std::size_t kZlibPiece = std::size_t{1} << 30;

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

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    return ZlibChecksum(adler32, adler, data, size);
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return ZlibChecksum(crc32, crc, data, size);
}

}  // namespace imaging::detail
