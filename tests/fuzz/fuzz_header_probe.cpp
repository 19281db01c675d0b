// Probing arbitrary bytes: every outcome is a verdict, never a read outside
// the input, and a size is only ever reported as what a header can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/decode/header_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that ASan sees any read past the end.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const imaging::HeaderSize probed = imaging::ProbeHeader(bytes.data(), bytes.size());
    if (probed.verdict == imaging::HeaderVerdict::Sized) {
        // The widest field any supported header has is 32 bits, plus a GIF
        // frame's offset.
        if (probed.width < 0 || probed.height < 0) std::abort();
        if (probed.format != imaging::FileFormat::Tiff &&
            (probed.width > 0xFFFFFFFFll + 0xFFFF || probed.height > 0xFFFFFFFFll + 0xFFFF)) {
            std::abort();
        }
    }
    return 0;
}
