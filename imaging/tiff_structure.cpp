// The first TIFF directory, walked entry by entry with every offset checked
// against the bytes there are.
#include "imaging/tiff_structure.h"

#include "imaging/byte_order.h"

namespace imaging {

namespace {

// Tag numbers and field-type codes from the TIFF directory entries; a profile is accepted as
// either UNDEFINED or BYTE data.
constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kIccProfileTag = 0x8773;
constexpr std::uint32_t kShort = 3;
constexpr std::uint32_t kUndefined = 7;
constexpr std::uint32_t kByte = 1;

}  // namespace

TiffDirectory ReadTiffDirectory(const std::uint8_t* bytes, std::size_t size) {
    TiffDirectory directory;
    if (bytes == nullptr || size < 8) return directory;
    const bool bigEndian = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42;
    const bool littleEndian = bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0;
    if (!bigEndian && !littleEndian) return directory;
    const auto u16 = [&](std::size_t at) -> std::uint32_t { return bigEndian ? Be16(bytes + at) : Le16(bytes + at); };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return bigEndian ? Be32(bytes + at) : Le32(bytes + at); };
    // Bytes 4 to 7 hold the offset of the first directory; `size >= 8` above keeps `size - 2` from
    // wrapping, so the 2-byte entry count must fit.
    const std::uint32_t first = u32(4);
    if (first > size - 2) return directory;
    const std::uint32_t count = u16(first);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each entry is 12 bytes after the 2-byte count; with `first` 8, entry 1 starts at 22.
        const std::size_t entry = std::size_t{first} + 2 + std::size_t{12} * i;
        // A truncated directory stops the walk and keeps whatever was already found; when a tag
        // repeats, the later entry overwrites it.
        if (size < 12 || entry > size - 12) break;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2), values = u32(entry + 4);
        if (tag == kOrientationTag && type == kShort && values >= 1) {
            // A single short sits in the first two bytes of the value field in either byte order.
            const std::uint32_t value = u16(entry + 8);
            if (value >= 1 && value <= 8) directory.orientation = static_cast<int>(value);
        } else if (tag == kIccProfileTag && (type == kUndefined || type == kByte) && values > 4) {
            const std::uint32_t offset = u32(entry + 8);
            // Compared as `values <= size - offset` so `offset + values` cannot overflow.
            if (offset <= size && values <= size - offset) {
                directory.profileOffset = offset;
                directory.profileSize = values;
            }
        }
    }
    return directory;
}

}  // namespace imaging
