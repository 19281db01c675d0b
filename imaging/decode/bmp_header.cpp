// BMP's file and info headers, read field by field as each version
// defines them.
#include "imaging/decode/bmp_header.h"

#include <algorithm>
#include <bit>

#include "imaging/decode/byte_order.h"

namespace imaging {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12;  // OS/2 1.x
// No version of the info header is smaller than 16 bytes or larger than
// 124; a size outside that is damage, which a decoder trusting it would
// turn into an allocation of whatever the four bytes say.
constexpr std::uint32_t kSmallestInfoHeader = 16, kLargestInfoHeader = 124;

// A mask of contiguous bits as a field; false for a mask with holes.
bool FieldOf(std::uint32_t mask, BmpField* field) {
    *field = {};
    if (mask == 0) return true;
    field->shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    field->bits = static_cast<std::uint32_t>(std::popcount(mask));
    return (mask >> field->shift) == (field->bits == 32 ? 0xFFFFFFFFu : (1u << field->bits) - 1);
}

// The masks: in the header from version 2 on, else right after a 40-byte one.
bool ReadMasks(const std::uint8_t* bytes, std::size_t size, std::uint32_t infoSize, BmpLayout* layout) {
    std::uint32_t masks[4] = {};
    const bool withAlphaMask = layout->compression == kBmpAlphaBitFields || infoSize >= 56;
    const std::size_t count = withAlphaMask ? 4 : 3;
    const std::size_t at = kFileHeader + 40;
    if (at + 4 * count > size) return false;
    for (std::size_t i = 0; i < count; ++i) masks[i] = Le32(bytes + at + 4 * i);
    layout->hasAlpha = withAlphaMask && masks[3] != 0;
    return FieldOf(masks[0], &layout->red) && FieldOf(masks[1], &layout->green) && FieldOf(masks[2], &layout->blue) &&
           FieldOf(layout->hasAlpha ? masks[3] : 0, &layout->alpha);
}

// The masks BI_RGB means: 5-5-5 for 16 bits, 8-8-8 for 32, the spare bits no alpha.
void DefaultMasks(BmpLayout* layout) {
    if (layout->bitsPerPixel == 16) {
        layout->red = {10, 5}, layout->green = {5, 5}, layout->blue = {0, 5};
    } else {
        layout->red = {16, 8}, layout->green = {8, 8}, layout->blue = {0, 8};
    }
}

// Where the palette lies and how many of its entries the file holds.
void PlacePalette(const std::uint8_t* bytes, std::size_t size, std::uint32_t infoSize, bool masked, BmpLayout* layout) {
    const bool core = infoSize == kCoreHeader;
    layout->paletteEntrySize = core ? 3 : 4;
    layout->paletteOffset = kFileHeader + infoSize;
    if (masked && infoSize == 40) layout->paletteOffset += layout->compression == kBmpAlphaBitFields ? 16 : 12;
    if (layout->bitsPerPixel > 8) return;
    const std::size_t full = std::size_t{1} << layout->bitsPerPixel;
    const std::uint32_t used = core || infoSize < 36 ? 0 : Le32(bytes + 46);
    const std::size_t entries = used == 0 || used > full ? full : used;
    // What lies between the headers and the rows bounds the palette, as
    // OS/2 1.x files, which cannot say how long theirs is, rely on.
    const std::size_t room =
        layout->dataOffset > layout->paletteOffset ? layout->dataOffset - layout->paletteOffset : 0;
    const std::size_t present = size > layout->paletteOffset ? size - layout->paletteOffset : 0;
    layout->paletteEntries = std::min(entries, std::min(room, present) / layout->paletteEntrySize);
}

// Rows BMP defines: palettes of 1 to 8 bits, 16, 24 and 32 bits plain,
// 16 and 32 through bit fields, run-length 8 and 4.
bool RowsKnown(const BmpLayout& layout, bool masked) {
    const std::uint32_t bits = layout.bitsPerPixel;
    return (layout.compression == kBmpRgb &&
            (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
           (masked && (bits == 16 || bits == 32)) || (layout.compression == kBmpRle8 && bits == 8) ||
           (layout.compression == kBmpRle4 && bits == 4);
}

}  // namespace

std::optional<BmpSides> ReadBmpSides(const std::uint8_t* bytes, std::size_t size) {
    if (size < kFileHeader + 4) return std::nullopt;
    const std::uint32_t infoSize = Le32(bytes + kFileHeader);
    if (infoSize == kCoreHeader) {  // unsigned 16-bit sides, rows bottom-up
        if (size < kFileHeader + 8) return std::nullopt;
        return BmpSides{Le16(bytes + 18), Le16(bytes + 20), false};
    }
    if (infoSize < kSmallestInfoHeader || infoSize > kLargestInfoHeader || size < kFileHeader + 12) return std::nullopt;
    const auto width = static_cast<std::int32_t>(Le32(bytes + 18));
    const auto height = static_cast<std::int32_t>(Le32(bytes + 22));
    if (width < 0) return std::nullopt;
    return BmpSides{width, height < 0 ? -std::int64_t{height} : height, height < 0};
}

BmpLayout ReadBmpLayout(const std::uint8_t* bytes, std::size_t size) {
    BmpLayout layout;
    const std::optional<BmpSides> sides = ReadBmpSides(bytes, size);
    if (!sides || size < kFileHeader + 16) return layout;
    const std::uint32_t infoSize = Le32(bytes + kFileHeader);
    const bool core = infoSize == kCoreHeader;
    if (!core && size < kFileHeader + std::min<std::uint32_t>(infoSize, 40)) return layout;
    layout.width = sides->width;
    layout.height = sides->height;
    layout.topDown = sides->topDown;
    layout.bitsPerPixel = Le16(bytes + (core ? 24 : 28));
    // OS/2 2.x headers may stop before the compression field; then there is none.
    layout.compression = core || infoSize < 20 ? kBmpRgb : Le32(bytes + 30);
    layout.dataOffset = Le32(bytes + 10);
    const bool masked = layout.compression == kBmpBitFields || layout.compression == kBmpAlphaBitFields;
    if (masked && !ReadMasks(bytes, size, infoSize, &layout)) return layout;
    if (!masked) DefaultMasks(&layout);
    PlacePalette(bytes, size, infoSize, masked, &layout);
    layout.valid = RowsKnown(layout, masked) && layout.width > 0 && layout.height > 0;
    return layout;
}

BmpProfile ReadBmpProfile(const std::uint8_t* bytes, std::size_t size) {
    // Version 5 (124 bytes) names its colour space at 56, the profile's
    // offset from the info header at 112 and its size at 116.
    constexpr std::uint32_t kVersion5 = 124;
    constexpr std::uint32_t kEmbedded = 0x4D424544;  // 'MBED'
    constexpr std::uint32_t kLinked = 0x4C494E4B;    // 'LINK'
    BmpProfile profile;
    if (size < kFileHeader + kVersion5 || Le32(bytes + kFileHeader) != kVersion5) return profile;
    const std::uint32_t space = Le32(bytes + kFileHeader + 56);
    if (space == kLinked) {
        profile.kind = BmpProfile::Kind::Linked;
    } else if (space == kEmbedded) {
        const std::uint64_t offset = std::uint64_t{kFileHeader} + Le32(bytes + kFileHeader + 112);
        const std::uint64_t length = Le32(bytes + kFileHeader + 116);
        if (length > 0 && offset + length <= size) {
            profile = {BmpProfile::Kind::Embedded, static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
        }
    }
    return profile;
}

}  // namespace imaging
