// Walks JPEG segments and PNG chunks up to the image data, and a TIFF's
// first directory, for the EXIF orientation and the ICC profile.
#include "imaging/decode/embedded_metadata.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <zlib.h>

#include "imaging/decode/byte_order.h"
#include "imaging/decode/orientation.h"
#include "imaging/decode/tiff_structure.h"

namespace imaging {

namespace {

// A profile no picture needs more of; beyond it a chunk is damage.
constexpr std::size_t kMaxProfile = std::size_t{16} << 20;

// Walks marker segments from just after the start-of-image marker, up to the image data. It takes
// the first Exif APP1 segment and collects the ICC_PROFILE APP2 chunks.
EmbeddedMetadata ReadJpeg(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    EmbeddedMetadata metadata;
    bool exifSeen = false;
    // The map keeps chunks in sequence order. A repeated sequence number replaces the earlier
    // chunk.
    std::map<int, std::vector<std::uint8_t>> chunks;  // ICC_PROFILE chunks by sequence number
    int chunkCount = 0;
    std::size_t at = 2;
    while (at + 4 <= size) {
        // A byte other than 0xFF where a marker must start returns at once, so any ICC chunks
        // gathered so far are not assembled.
        if (bytes[at] != 0xFF) return metadata;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // image data or its end: no metadata after
        // TEM and RST markers carry no length, so only their two marker bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker. For a segment at 2 with length
        // 16, the body starts at 6 and the next marker is at 20.
        const std::size_t length = Be16(bytes + at + 2);
        // A length running past the end stops the walk and keeps what was read so far.
        if (length < 2 || at + 2 + length > size) break;
        const std::uint8_t* body = bytes + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE1 && !exifSeen && bodySize >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
            exifSeen = true;
            metadata.orientation = ExifOrientation(body, bodySize);
        } else if (marker == 0xE2 && wantProfile && bodySize > 14 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0) {
            // After the 12-byte tag, byte 12 is this chunk's sequence number and byte 13 the total
            // count. The count from the last chunk read is the one kept, and bodySize > 14 means
            // each chunk holds at least one profile byte.
            chunkCount = body[13];
            chunks[body[12]].assign(body + 14, body + bodySize);
        }
        at += 2 + length;
    }
    // Every chunk from 1 to the count, once each, or no profile.
    if (chunkCount > 0 && static_cast<int>(chunks.size()) == chunkCount && chunks.begin()->first == 1 &&
        chunks.rbegin()->first == chunkCount) {
        // The map iterates in ascending sequence, so chunks 1, 2, 3 are joined in that order. A
        // set of 1 and 3 under a count of 3 fails the size check above and gives no profile.
        for (const auto& [sequence, chunk] : chunks) {
            metadata.iccProfile.insert(metadata.iccProfile.end(), chunk.begin(), chunk.end());
        }
    }
    return metadata;
}

// An iCCP chunk's zlib stream, inflated; empty when damaged or too large.
std::vector<std::uint8_t> Inflate(const std::uint8_t* data, std::size_t size) {
    // The first guess is four times the compressed size plus 1024, capped at 16 MiB. A 2000-byte
    // stream starts with 9024 bytes.
    std::vector<std::uint8_t> out(std::min<std::size_t>(kMaxProfile, size * 4 + 1024));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {};
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.total_out == out.size()) {
            // A full buffer at the cap leaves `result` at Z_OK, so the output is emptied below.
            if (out.size() >= kMaxProfile) break;
            out.resize(std::min(kMaxProfile, out.size() * 2));
        }
        // Set again each round because a resize may move the buffer.
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        result = inflate(&stream, Z_NO_FLUSH);
    }
    // Only a stream that reached its end is kept. A truncated, damaged or over-cap stream gives an
    // empty profile.
    out.resize(result == Z_STREAM_END ? stream.total_out : 0);
    inflateEnd(&stream);
    return out;
}

// Starts after the 8-byte signature. Each chunk is length, type, data and CRC, which is 12 +
// length bytes; the CRC is not checked.
EmbeddedMetadata ReadPng(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    EmbeddedMetadata metadata;
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::size_t length = Be32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        const std::uint8_t* data = bytes + at + 8;
        // The loop condition keeps `size - at` at 12 or more, so this subtraction cannot wrap
        // whatever length is read. The walk also stops at the first IDAT.
        if (length > size - at - 12 || std::memcmp(type, "IDAT", 4) == 0) break;
        if (std::memcmp(type, "eXIf", 4) == 0) {
            // A later eXIf chunk overwrites the orientation an earlier one gave.
            metadata.orientation = ExifOrientation(data, length);
        } else if (std::memcmp(type, "iCCP", 4) == 0 && wantProfile) {
            // A name of 1 to 79 bytes, its terminator, the method (0: zlib), the stream.
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, std::min<std::size_t>(length, 80)));
            // The terminator must lie within the first 80 bytes and be followed by method 0. The
            // zlib stream begins two bytes after the terminator.
            if (end != nullptr && end + 2 <= data + length && end[1] == 0) {
                metadata.iccProfile = Inflate(end + 2, static_cast<std::size_t>(data + length - (end + 2)));
            }
        }
        at += 12 + length;
    }
    return metadata;
}

// The orientation, and the profile's offset and size, come from the first directory as
// ReadTiffDirectory reports them.
EmbeddedMetadata ReadTiff(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    const TiffDirectory directory = ReadTiffDirectory(bytes, size);
    EmbeddedMetadata metadata;
    metadata.orientation = directory.orientation;
    if (wantProfile && directory.profileSize > 0) {
        const std::uint8_t* profile = bytes + directory.profileOffset;
        metadata.iccProfile.assign(profile, profile + directory.profileSize);
    }
    return metadata;
}

}  // namespace

// Only JPEG, PNG and TIFF are read. Every other format gives orientation 1 and no profile.
EmbeddedMetadata ReadEmbeddedMetadata(FileFormat format, const std::uint8_t* bytes, std::size_t size,
                                      bool wantProfile) {
    switch (format) {
    case FileFormat::Jpeg: return ReadJpeg(bytes, size, wantProfile);
    case FileFormat::Png: return ReadPng(bytes, size, wantProfile);
    case FileFormat::Tiff: return ReadTiff(bytes, size, wantProfile);
    case FileFormat::Gif:
    case FileFormat::Bmp:
    case FileFormat::WebP:
    case FileFormat::Avif:
    case FileFormat::Heif:
    case FileFormat::Jxl:
    case FileFormat::Unknown: break;
    }
    return {};
}

}  // namespace imaging
