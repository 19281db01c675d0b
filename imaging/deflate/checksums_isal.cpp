// Adler-32 and CRC-32 by ISA-L's assembly, in the 64-bit builds.
#include "imaging/deflate/checksums.h"
#include "imaging/deflate/isal_calls.h"

namespace imaging::detail {

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    return IsalAdler32(adler, data, size);
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return IsalCrc32(crc, data, size);
}

}  // namespace imaging::detail
