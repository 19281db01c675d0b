// The first TIFF directory, walked entry by entry with every offset checked
// against the bytes there are.
#include "imaging/decode/tiff_structure.h"

#include <cstring>

#include "imaging/decode/byte_order.h"

namespace imaging {

namespace {

// Far beyond any file; also keeps the entry offsets below from wrapping.
constexpr std::uint64_t kMaxDirectoryOffset = std::uint64_t{1} << 62;
// A real directory has tens of entries; a count claiming millions is
// refused rather than walked to the end of a file.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} << 20;

constexpr std::uint32_t kClassic = 42;
constexpr std::uint32_t kBig = 43;

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kIccProfileTag = 0x8773;
constexpr std::uint32_t kByte = 1;
constexpr std::uint32_t kShort = 3;
constexpr std::uint32_t kUndefined = 7;

}  // namespace

std::uint32_t TiffLayout::U16(const std::uint8_t* p) const { return bigEndian ? Be16(p) : Le16(p); }
std::uint32_t TiffLayout::U32(const std::uint8_t* p) const { return bigEndian ? Be32(p) : Le32(p); }
std::uint64_t TiffLayout::U64(const std::uint8_t* p) const { return bigEndian ? Be64(p) : Le64(p); }

TiffWalk WalkFirstTiffDirectory(const TiffReadAt& read, const TiffVisit& visit) {
    // Byte order, version, then the first directory's offset: at 4 in a
    // classic TIFF; in a BigTIFF at 8, after the offset size (8) and a zero.
    std::uint8_t header[16];
    if (!read(0, header, 8)) return TiffWalk::Broken;
    TiffLayout layout;
    if (header[0] == 'M' && header[1] == 'M') {
        layout.bigEndian = true;
    } else if (header[0] != 'I' || header[1] != 'I') {
        return TiffWalk::Broken;
    }
    const std::uint32_t version = layout.U16(header + 2);
    if (version != kClassic && version != kBig) return TiffWalk::Broken;
    layout.bigTiff = version == kBig;
    std::uint64_t directory = 0;
    std::uint64_t count = 0;
    std::uint8_t field[8];
    if (layout.bigTiff) {
        if (!read(0, header, 16) || layout.U16(header + 4) != 8) return TiffWalk::Broken;
        directory = layout.U64(header + 8);
        if (!read(directory, field, 8)) return TiffWalk::Broken;
        count = layout.U64(field);
    } else {
        directory = layout.U32(header + 4);
        if (!read(directory, field, 2)) return TiffWalk::Broken;
        count = layout.U16(field);
    }
    if (directory > kMaxDirectoryOffset) return TiffWalk::Broken;
    const std::uint64_t entrySize = layout.bigTiff ? 20 : 12;
    const std::uint64_t firstEntry = directory + (layout.bigTiff ? 8 : 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t stored[20];
        if (i > kMaxEntryBytes / entrySize ||
            !read(firstEntry + i * entrySize, stored, static_cast<std::size_t>(entrySize))) {
            return TiffWalk::Broken;
        }
        TiffEntry entry;
        entry.tag = layout.U16(stored);
        entry.type = layout.U16(stored + 2);
        entry.count = layout.bigTiff ? layout.U64(stored + 4) : layout.U32(stored + 4);
        entry.value = stored + (layout.bigTiff ? 12 : 8);
        if (!visit(layout, entry)) return TiffWalk::Stopped;
    }
    return TiffWalk::Finished;
}

TiffDirectory ReadTiffDirectory(const std::uint8_t* bytes, std::size_t size) {
    TiffDirectory directory;
    if (bytes == nullptr || size < 8) return directory;
    const auto read = [&](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        if (offset > size || count > size - offset) return false;
        std::memcpy(into, bytes + offset, count);
        return true;
    };
    const auto visit = [&](const TiffLayout& layout, const TiffEntry& entry) {
        if (layout.bigTiff) return false;
        if (entry.tag == kOrientationTag && entry.type == kShort && entry.count >= 1) {
            const std::uint32_t value = layout.U16(entry.value);
            if (value >= 1 && value <= 8) directory.orientation = static_cast<int>(value);
        } else if (entry.tag == kIccProfileTag && (entry.type == kUndefined || entry.type == kByte) &&
                   entry.count > 4) {
            const std::uint32_t offset = layout.U32(entry.value);
            if (offset <= size && entry.count <= size - offset) {
                directory.profileOffset = offset;
                directory.profileSize = static_cast<std::size_t>(entry.count);
            }
        }
        return true;
    };
    // A walk cut short keeps what the entries before the break gave.
    WalkFirstTiffDirectory(read, visit);
    return directory;
}

}  // namespace imaging
