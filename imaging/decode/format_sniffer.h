#pragma once
// Which picture format a file holds, told by its first bytes: the one rule
// both image services go by (the header probe, and the Linux decoders).
#include <cstddef>
#include <cstdint>

namespace imaging {

enum class FileFormat { Unknown, Png, Jpeg, Gif, Bmp, Tiff, WebP, Avif, Heif, Jxl };

// Every format is told apart by this many bytes (an ISO media file's brands
// included, which is where AVIF and HEIF differ).
constexpr std::size_t kSniffBytes = 64;

// `size` may be anything; a file shorter than a signature is Unknown.
FileFormat SniffFormat(const std::uint8_t* head, std::size_t size);

// The name people know the format by: "JPEG", "HEIF", ...; empty for Unknown.
const char* FormatName(FileFormat format);

}  // namespace imaging
