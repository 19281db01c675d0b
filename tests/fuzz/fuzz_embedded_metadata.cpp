// The orientation and colour profile the Windows service reads from a
// file's bytes, over arbitrary bytes taken as each format that has them:
// every outcome an orientation of 1 to 8 and a profile no larger than the
// bytes it came from could inflate to, never a read outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/decode/embedded_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto format : {imaging::FileFormat::Jpeg, imaging::FileFormat::Png, imaging::FileFormat::Tiff}) {
        const imaging::EmbeddedMetadata metadata = imaging::ReadEmbeddedMetadata(format, data, size, true);
        if (metadata.orientation < 1 || metadata.orientation > 8) std::abort();
        if (metadata.iccProfile.size() > (std::size_t{16} << 20)) std::abort();
    }
    return 0;
}
