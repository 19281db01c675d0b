#pragma once
// The header probe: a picture's claimed size, read from its first bytes
// before any decoder allocates for it.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "imaging/decode/format_sniffer.h"

namespace imaging {

// What the first bytes of a picture file say about its size, read without
// decoding anything. A decoder that trusts a header allocates for the size it
// claims; this lets a caller refuse a lying header first.
enum class HeaderVerdict {
    Unknown,  // not a format the probe knows (or the file cannot be read): no opinion
    Sized,    // width and height are what the header claims
    Broken,   // a known format whose size cannot be read: no decoder can use it
};

struct HeaderSize {
    HeaderVerdict verdict = HeaderVerdict::Unknown;
    // Set for every format the sniffer knows, also where the verdict is Unknown.
    FileFormat format = FileFormat::Unknown;
    // As claimed, so they may be zero or far beyond anything decodable. A GIF
    // reports the extent of its screen and first frame together, since a
    // decoder may allocate for either.
    std::int64_t width = 0;
    std::int64_t height = 0;
};

HeaderSize ProbeHeader(const std::uint8_t* bytes, std::size_t size);
// Unknown when the file cannot be opened, so that the decoder reports why.
HeaderSize ProbeFileHeader(const std::filesystem::path& path);

}  // namespace imaging
