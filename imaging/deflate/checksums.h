#pragma once
// The checksums a PNG needs: Adler-32 of the zlib stream, CRC-32 of each
// chunk. For the first two CMake builds one of two files: checksums_isal.cpp where ISA-L has
// its assembly (the 64-bit builds), checksums_zlib.cpp elsewhere, since
// ISA-L's portable C checksums are several times slower than zlib's.
#include <cstddef>
#include <cstdint>

namespace imaging::detail {

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Adler-32 of A followed by B, from those of A and B and B's length, which
// may be any length (checksums.cpp, in every build).
std::uint32_t Adler32Combine(std::uint32_t adlerA, std::uint32_t adlerB, std::uint64_t sizeB);

}  // namespace imaging::detail
