// The signatures of the formats we read, as their specifications state them.
#include "imaging/decode/format_sniffer.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

bool StartsWith(const std::uint8_t* head, std::size_t size, const char* prefix, std::size_t length) {
    return size >= length && std::memcmp(head, prefix, length) == 0;
}

bool IsAvifBrand(const std::uint8_t* brand) {
    return std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0;
}

bool IsHeifBrand(const std::uint8_t* brand) {
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                          "hevx", "mif1", "msf1", "mif2", "miaf"};
    for (const char* known : kBrands) {
        if (std::memcmp(brand, known, 4) == 0) return true;
    }
    return false;
}

// An ISO media file starts with its "ftyp" box: size, type, major brand,
// minor version, compatible brands. AVIF is HEIF with AV1 inside; a file
// that names an AVIF brand anywhere is one, else any HEIF brand makes it HEIF.
FileFormat SniffIsoMedia(const std::uint8_t* head, std::size_t size) {
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return FileFormat::Unknown;
    const std::size_t boxSize =
        std::size_t{head[0]} << 24 | std::size_t{head[1]} << 16 | std::size_t{head[2]} << 8 | head[3];
    const std::size_t end = std::min(size, boxSize);
    bool heif = IsHeifBrand(head + 8);
    if (IsAvifBrand(head + 8)) return FileFormat::Avif;
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (IsAvifBrand(head + at)) return FileFormat::Avif;
        heif = heif || IsHeifBrand(head + at);
    }
    return heif ? FileFormat::Heif : FileFormat::Unknown;
}

}  // namespace

FileFormat SniffFormat(const std::uint8_t* head, std::size_t size) {
    if (StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return FileFormat::Png;
    // The start-of-image marker alone, as libjpeg and GDI+ know a JPEG; both
    // libjpeg and the header probe skip stray bytes before the next marker.
    if (StartsWith(head, size, "\xff\xd8", 2)) return FileFormat::Jpeg;
    if (StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6)) return FileFormat::Gif;
    // Classic and BigTIFF, either byte order.
    if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) ||
        StartsWith(head, size, "II+\0", 4) || StartsWith(head, size, "MM\0+", 4)) {
        return FileFormat::Tiff;
    }
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        return FileFormat::WebP;
    }
    if (StartsWith(head, size, "BM", 2)) return FileFormat::Bmp;
    // JPEG XL: a bare codestream, or the container's signature box.
    if (StartsWith(head, size, "\xff\x0a", 2) || StartsWith(head, size, "\0\0\0\x0cJXL \r\n\x87\n", 12)) {
        return FileFormat::Jxl;
    }
    return SniffIsoMedia(head, size);
}

const char* FormatName(FileFormat format) {
    switch (format) {
    case FileFormat::Png: return "PNG";
    case FileFormat::Jpeg: return "JPEG";
    case FileFormat::Gif: return "GIF";
    case FileFormat::Bmp: return "BMP";
    case FileFormat::Tiff: return "TIFF";
    case FileFormat::WebP: return "WebP";
    case FileFormat::Avif: return "AVIF";
    case FileFormat::Heif: return "HEIF";
    case FileFormat::Jxl: return "JPEG XL";
    case FileFormat::Unknown: break;
    }
    return "";
}

}  // namespace imaging
