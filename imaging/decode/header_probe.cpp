// The header probe: each format's header read for the size it claims, from
// memory or from a file.
#include "imaging/decode/header_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "imaging/decode/bmp_header.h"
#include "imaging/decode/byte_order.h"
#include "imaging/decode/tiff_structure.h"
#include "imaging/files/file_io.h"

namespace imaging {

namespace {

// JPEG and GIF put metadata before the size, in chains of small blocks. A
// real file reaches its size long before this; a file that does not is
// refused rather than walked to its end.
constexpr std::uint64_t kMaxSearch = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << 62;

// Random access to the bytes of a file or a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `count` bytes from `offset`; fewer only at the end.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) = 0;
};

// Byte-by-byte access through a small cached window, so that walking a
// chain of blocks costs one read per window, not one per block.
class Reader {
public:
    explicit Reader(ByteSource& source) : source_(source) {}

    // False when the bytes are not all there.
    bool Read(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        if (count > kWindow) return false;
        // Written so that no sum can wrap, whatever offset a header names.
        const bool inWindow = offset >= start_ && count <= filled_ && offset - start_ <= filled_ - count;
        if (!inWindow) {
            start_ = offset;
            filled_ = source_.ReadAt(offset, window_, kWindow);
            if (count > filled_) return false;
        }
        std::memcpy(into, window_ + (offset - start_), count);
        return true;
    }
    bool Byte(std::uint64_t offset, std::uint8_t* value) { return Read(offset, value, 1); }

private:
    static constexpr std::size_t kWindow = 4096;
    ByteSource& source_;
    std::uint8_t window_[kWindow];
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

HeaderSize Sized(FileFormat format, std::int64_t width, std::int64_t height) {
    return {HeaderVerdict::Sized, format, width, height};
}
HeaderSize Broken(FileFormat format) { return {HeaderVerdict::Broken, format, 0, 0}; }

HeaderSize ProbePng(Reader& reader) {
    // Signature, then IHDR must come first: length 13, type, width, height.
    std::uint8_t ihdr[16];
    if (!reader.Read(8, ihdr, sizeof(ihdr)) || Be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) {
        return Broken(FileFormat::Png);
    }
    return Sized(FileFormat::Png, Be32(ihdr + 8), Be32(ihdr + 12));
}

bool IsStartOfFrame(std::uint8_t marker) {
    // C4, C8 and CC share the range but are tables and a reserved code.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

HeaderSize ProbeJpeg(Reader& reader) {
    std::uint64_t at = 2;
    for (;;) {
        // Like libjpeg, skip stray bytes before a marker and any fill bytes.
        std::uint8_t byte = 0;
        do {
            if (at > kMaxSearch || !reader.Byte(at++, &byte)) return Broken(FileFormat::Jpeg);
        } while (byte != 0xFF);
        std::uint8_t marker = 0xFF;
        while (marker == 0xFF) {
            if (at > kMaxSearch || !reader.Byte(at++, &marker)) return Broken(FileFormat::Jpeg);
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        // The image data or its end before any frame header: nothing to decode.
        if (marker == 0xDA || marker == 0xD9) return Broken(FileFormat::Jpeg);
        std::uint8_t segment[7];
        if (!reader.Read(at, segment, 2) || Be16(segment) < 2) return Broken(FileFormat::Jpeg);
        if (IsStartOfFrame(marker)) {
            // Length, sample precision, number of lines, samples per line.
            if (!reader.Read(at, segment, sizeof(segment))) return Broken(FileFormat::Jpeg);
            return Sized(FileFormat::Jpeg, Be16(segment + 5), Be16(segment + 3));
        }
        at += Be16(segment);
    }
}

// Data sub-blocks: a length byte, that many bytes, until a zero length.
bool SkipSubBlocks(Reader& reader, std::uint64_t* at) {
    for (;;) {
        std::uint8_t length = 0;
        if (*at > kMaxSearch || !reader.Byte((*at)++, &length)) return false;
        if (length == 0) return true;
        *at += length;
    }
}

HeaderSize ProbeGif(Reader& reader) {
    std::uint8_t screen[7];
    if (!reader.Read(6, screen, sizeof(screen))) return Broken(FileFormat::Gif);
    const std::int64_t screenWidth = Le16(screen);
    const std::int64_t screenHeight = Le16(screen + 2);
    std::uint64_t at = 13;
    if (screen[4] & 0x80) at += 3u << ((screen[4] & 7) + 1);  // global colour table
    for (;;) {
        std::uint8_t introducer = 0;
        if (!reader.Byte(at++, &introducer)) return Broken(FileFormat::Gif);
        if (introducer == 0x21) {  // extension: a label, then sub-blocks
            if (!reader.Byte(at++, &introducer) || !SkipSubBlocks(reader, &at)) return Broken(FileFormat::Gif);
            continue;
        }
        if (introducer != 0x2C) return Broken(FileFormat::Gif);  // the trailer, or garbage
        // Left, top, width, height of the first frame, which may stick out
        // of the screen.
        std::uint8_t frame[8];
        if (!reader.Read(at, frame, sizeof(frame))) return Broken(FileFormat::Gif);
        return Sized(FileFormat::Gif, std::max<std::int64_t>(screenWidth, Le16(frame) + Le16(frame + 4)),
                     std::max<std::int64_t>(screenHeight, Le16(frame + 2) + Le16(frame + 6)));
    }
}

HeaderSize ProbeBmp(const std::uint8_t* head, std::size_t size) {
    const std::optional<BmpSides> sides = ReadBmpSides(head, size);
    return sides ? Sized(FileFormat::Bmp, sides->width, sides->height) : Broken(FileFormat::Bmp);
}

HeaderSize ProbeTiff(Reader& reader) {
    std::int64_t sides[2] = {-1, -1};  // ImageWidth (256), ImageLength (257)
    bool broken = false;
    const auto read = [&](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        return reader.Read(offset, into, count);
    };
    const auto visit = [&](const TiffLayout& layout, const TiffEntry& entry) {
        if (entry.tag != 256 && entry.tag != 257) return true;
        // SHORT, LONG or LONG8, stored in the entry itself.
        std::int64_t side = -1;
        if (entry.count == 1 && entry.type == 3) side = layout.U16(entry.value);
        if (entry.count == 1 && entry.type == 4) side = layout.U32(entry.value);
        if (entry.count == 1 && entry.type == 16 && layout.bigTiff) {
            side = static_cast<std::int64_t>(std::min(layout.U64(entry.value), kMaxOffset));
        }
        if (side < 0) {
            broken = true;
            return false;
        }
        sides[entry.tag - 256] = side;
        return sides[0] < 0 || sides[1] < 0;
    };
    if (WalkFirstTiffDirectory(read, visit) == TiffWalk::Broken || broken || sides[0] < 0 || sides[1] < 0) {
        return Broken(FileFormat::Tiff);
    }
    return Sized(FileFormat::Tiff, sides[0], sides[1]);
}

HeaderSize ProbeWebP(Reader& reader) {
    // The first chunk after "RIFF", size, "WEBP": its type, size, then data.
    std::uint8_t type[8];
    std::uint8_t data[10];
    if (!reader.Read(12, type, sizeof(type))) return Broken(FileFormat::WebP);
    if (std::memcmp(type, "VP8 ", 4) == 0) {
        // Frame tag, start code, then 14-bit sides (the top bits are scaling).
        if (!reader.Read(20, data, 10) || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) {
            return Broken(FileFormat::WebP);
        }
        return Sized(FileFormat::WebP, Le16(data + 6) & 0x3FFF, Le16(data + 8) & 0x3FFF);
    }
    if (std::memcmp(type, "VP8L", 4) == 0) {
        // Signature, then sides less one in 14 bits each.
        if (!reader.Read(20, data, 5) || data[0] != 0x2F) return Broken(FileFormat::WebP);
        const std::uint32_t bits = Le32(data + 1);
        return Sized(FileFormat::WebP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (std::memcmp(type, "VP8X", 4) == 0) {
        // Flags and reserved bytes, then the canvas sides less one in 24 bits.
        if (!reader.Read(20, data, 10)) return Broken(FileFormat::WebP);
        return Sized(FileFormat::WebP, std::int64_t{Le24(data + 4)} + 1, std::int64_t{Le24(data + 7)} + 1);
    }
    return Broken(FileFormat::WebP);
}

class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
        if (offset >= size_) return 0;
        const auto available = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        std::memcpy(into, bytes_ + offset, available);
        return available;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class FileSource : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
        if (!Seek(offset)) return 0;
        return std::fread(into, 1, count, file_);
    }

private:
    bool Seek(std::uint64_t offset) { return offset <= kMaxOffset && detail::SeekTo(file_, offset); }
    std::FILE* file_;
};

HeaderSize ProbeSource(ByteSource& source) {
    Reader reader(source);
    std::uint8_t head[kSniffBytes] = {};
    const std::size_t size = source.ReadAt(0, head, sizeof(head));
    const FileFormat format = SniffFormat(head, size);
    switch (format) {
    case FileFormat::Png: return ProbePng(reader);
    case FileFormat::Jpeg: return ProbeJpeg(reader);
    case FileFormat::Gif: return ProbeGif(reader);
    case FileFormat::Bmp: return ProbeBmp(head, size);
    case FileFormat::Tiff: return ProbeTiff(reader);
    case FileFormat::WebP: return ProbeWebP(reader);
    // Their sizes lie in boxes deep in the file; their decoders check the
    // size rule after parsing and before they allocate any pixels.
    case FileFormat::Avif:
    case FileFormat::Heif:
    case FileFormat::Jxl: return {HeaderVerdict::Unknown, format, 0, 0};
    case FileFormat::Unknown: break;
    }
    return {};
}

}  // namespace

HeaderSize ProbeHeader(const std::uint8_t* bytes, std::size_t size) {
    MemorySource source(bytes, size);
    return ProbeSource(source);
}

HeaderSize ProbeFileHeader(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(detail::OpenForReading(path));
    if (!file) return {};
    FileSource source(file.get());
    return ProbeSource(source);
}

}  // namespace imaging
