// Adler-32 and CRC-32 by ISA-L's assembly, in the 64-bit builds.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "imaging/checksums.h"
#include "imaging/isal_vector_state.h"

namespace imaging::detail {

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    const CleanVectorState clean;
    return isal_adler32(adler, data, size);
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    const CleanVectorState clean;
    return crc32_gzip_refl(crc, data, size);
}

}  // namespace imaging::detail
