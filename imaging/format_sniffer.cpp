// The signatures of the formats we read, as their specifications state them.
#include "imaging/format_sniffer.h"

#include <cstring>

namespace imaging {

namespace {

bool StartsWith(const std::uint8_t* head, std::size_t size, const char* prefix, std::size_t length) {
    return size >= length && std::memcmp(head, prefix, length) == 0;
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
    return FileFormat::Unknown;
}

bool TiffIsBigEndian(const std::uint8_t* head) { return head[0] == 'M'; }

bool TiffIsBig(const std::uint8_t* head) { return head[2] == '+' || head[3] == '+'; }

}  // namespace imaging
