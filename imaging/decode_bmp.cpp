// BMP as its headers define it, read by us: Windows' info headers (versions
// 1 to 5) and OS/2's (1.x and 2.x), palettes of 1 to 8 bits, 24-bit rows,
// 16- and 32-bit rows through bit fields (alpha included), run-length 4 and
// 8. The header probe has refused lying sizes before anything here runs.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/header_probe.h"
#include "imaging/size_limits.h"

namespace imaging {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12;  // OS/2 1.x

std::uint32_t Le(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// One channel packed into a pixel: a run of `bits` set bits from `shift`.
struct Field {
    std::uint32_t shift = 0;
    std::uint32_t bits = 0;
};

// Everything the headers say about where the pixels are and how they are coded.
struct BmpLayout {
    bool valid = false;
    int width = 0, height = 0;
    bool topDown = false;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = kRgb;
    std::size_t dataOffset = 0;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
    std::size_t paletteEntries = 0;
    Field red, green, blue, alpha;  // for 16- and 32-bit rows
    bool hasAlpha = false;
};

// A mask of contiguous bits as a field; false for a mask with holes.
bool FieldOf(std::uint32_t mask, Field* field) {
    *field = {};
    if (mask == 0) return true;
    field->shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    field->bits = static_cast<std::uint32_t>(std::popcount(mask));
    return (mask >> field->shift) == (field->bits == 32 ? 0xFFFFFFFFu : (1u << field->bits) - 1);
}

// The masks: in the header from version 2 on, else right after a 40-byte one.
bool ReadMasks(const std::uint8_t* bytes, std::size_t size, std::uint32_t infoSize, BmpLayout* layout) {
    std::uint32_t masks[4] = {};
    const bool withAlphaMask = layout->compression == kAlphaBitFields || infoSize >= 56;
    const std::size_t count = withAlphaMask ? 4 : 3;
    const std::size_t at = kFileHeader + 40;
    if (at + 4 * count > size) return false;
    for (std::size_t i = 0; i < count; ++i) masks[i] = Le(bytes + at + 4 * i, 4);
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

BmpLayout ReadBmpLayout(const std::uint8_t* bytes, std::size_t size) {
    BmpLayout layout;
    const HeaderSize probed = ProbeHeader(bytes, size);
    if (probed.verdict != HeaderVerdict::Sized || probed.format != FileFormat::Bmp || size < kFileHeader + 16) return layout;
    const std::uint32_t infoSize = Le(bytes + 14, 4);
    const bool core = infoSize == kCoreHeader;
    if (!core && size < kFileHeader + std::min<std::uint32_t>(infoSize, 40)) return layout;
    layout.width = static_cast<int>(probed.width);
    layout.height = static_cast<int>(probed.height);
    layout.topDown = !core && static_cast<std::int32_t>(Le(bytes + 22, 4)) < 0;
    layout.bitsPerPixel = Le(bytes + (core ? 24 : 28), 2);
    // OS/2 2.x headers may stop before the compression field; then there is none.
    layout.compression = core || infoSize < 20 ? kRgb : Le(bytes + 30, 4);
    layout.dataOffset = Le(bytes + 10, 4);
    const bool masked = layout.compression == kBitFields || layout.compression == kAlphaBitFields;
    if (masked && !ReadMasks(bytes, size, infoSize, &layout)) return layout;
    if (!masked) DefaultMasks(&layout);

    layout.paletteEntrySize = core ? 3 : 4;
    layout.paletteOffset = kFileHeader + infoSize;
    if (masked && infoSize == 40) layout.paletteOffset += layout.compression == kAlphaBitFields ? 16 : 12;
    if (layout.bitsPerPixel <= 8) {
        const std::size_t full = std::size_t{1} << layout.bitsPerPixel;
        const std::uint32_t used = core || infoSize < 36 ? 0 : Le(bytes + 46, 4);
        const std::size_t entries = used == 0 || used > full ? full : used;
        // What lies between the headers and the rows bounds the palette, as
        // OS/2 1.x files, which cannot say how long theirs is, rely on.
        const std::size_t room = layout.dataOffset > layout.paletteOffset ? layout.dataOffset - layout.paletteOffset : 0;
        const std::size_t present = size > layout.paletteOffset ? size - layout.paletteOffset : 0;
        layout.paletteEntries = std::min(entries, std::min(room, present) / layout.paletteEntrySize);
    }
    const std::uint32_t bits = layout.bitsPerPixel;
    const bool rowsKnown = (layout.compression == kRgb && (bits == 1 || bits == 2 || bits == 4 || bits == 8 ||
                                                           bits == 16 || bits == 24 || bits == 32)) ||
                           (masked && (bits == 16 || bits == 32)) || (layout.compression == kRle8 && bits == 8) ||
                           (layout.compression == kRle4 && bits == 4);
    layout.valid = rowsKnown && layout.width > 0 && layout.height > 0;
    return layout;
}

// A file whose rows would start past its end, or that ends before the
// uncompressed rows its header promises, is refused; the last row may lack
// its padding, which some writers leave out. (A run-length file may rightly
// be far smaller than its pixels.)
bool HasItsRows(const BmpLayout& layout, std::size_t size) {
    if (layout.dataOffset > size) return false;
    if (layout.compression == kRle8 || layout.compression == kRle4) return true;
    const std::uint64_t rowBits = static_cast<std::uint64_t>(layout.width) * layout.bitsPerPixel;
    const std::uint64_t paddedRow = (rowBits + 31) / 32 * 4;
    const std::uint64_t needed = paddedRow * (static_cast<std::uint64_t>(layout.height) - 1) + (rowBits + 7) / 8;
    return layout.dataOffset + needed <= size;
}

// Palette entries as opaque BGRA; an index past the palette shows black.
std::vector<std::uint32_t> ReadPalette(const std::uint8_t* bytes, const BmpLayout& layout) {
    std::vector<std::uint32_t> palette(256, 0xFF000000u);
    for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
        const std::uint8_t* entry = bytes + layout.paletteOffset + i * layout.paletteEntrySize;
        palette[i] = 0xFF000000u | std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
    }
    return palette;
}

void PutPixel(std::uint8_t* target, std::uint32_t bgra) { std::memcpy(target, &bgra, 4); }

// A field of n bits means v x 255 / (2^n - 1), rounded.
std::uint8_t Scaled(std::uint32_t pixel, Field field, std::uint8_t absent) {
    if (field.bits == 0) return absent;
    const std::uint64_t top = field.bits == 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << field.bits) - 1;
    const std::uint64_t value = (pixel >> field.shift) & top;
    return static_cast<std::uint8_t>((value * 255 * 2 + top) / (2 * top));
}

// The row shown at `y`, as the file stores rows bottom-up unless told otherwise.
std::uint8_t* ShownRow(const Bitmap& bitmap, const BmpLayout& layout, int storedRow) {
    return bitmap.Row(layout.topDown ? storedRow : bitmap.height - 1 - storedRow);
}

void DecodeUncompressed(const std::uint8_t* bytes, const BmpLayout& layout, const Bitmap& bitmap) {
    const std::vector<std::uint32_t> palette = ReadPalette(bytes, layout);
    const std::uint32_t bits = layout.bitsPerPixel;
    const std::size_t rowBytes = (static_cast<std::size_t>(layout.width) * bits + 31) / 32 * 4;
    for (int row = 0; row < layout.height; ++row) {
        const std::uint8_t* source = bytes + layout.dataOffset + rowBytes * row;
        std::uint8_t* target = ShownRow(bitmap, layout, row);
        for (int x = 0; x < layout.width; ++x, target += 4) {
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned index = (source[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                PutPixel(target, palette[index]);
            } else if (bits == 24) {
                const std::uint8_t* p = source + 3 * x;
                PutPixel(target, 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
            } else {
                const std::uint32_t pixel = Le(source + static_cast<std::size_t>(x) * (bits / 8), static_cast<int>(bits / 8));
                target[0] = Scaled(pixel, layout.blue, 0);
                target[1] = Scaled(pixel, layout.green, 0);
                target[2] = Scaled(pixel, layout.red, 0);
                target[3] = layout.hasAlpha ? Scaled(pixel, layout.alpha, 255) : 255;
            }
        }
    }
}

// Run-length rows: runs of one index (two alternating for RLE4), escapes
// for end of line, end of picture, a jump, and literal runs padded to 16
// bits. Pixels the file skips stay opaque black, as Windows shows them.
void DecodeRunLength(const std::uint8_t* bytes, std::size_t size, const BmpLayout& layout, const Bitmap& bitmap) {
    const std::vector<std::uint32_t> palette = ReadPalette(bytes, layout);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) PutPixel(bitmap.Row(y) + 4 * x, 0xFF000000u);
    }
    const bool four = layout.compression == kRle4;
    std::size_t at = layout.dataOffset;
    int x = 0, row = 0;
    const auto put = [&](unsigned index) {
        if (x < layout.width && row < layout.height) PutPixel(ShownRow(bitmap, layout, row) + 4 * x, palette[index]);
        ++x;
    };
    while (at + 2 <= size && row < layout.height) {
        const unsigned count = bytes[at], value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
        } else if (value == 0) {
            x = 0, ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > size) break;
            x += bytes[at], row += bytes[at + 1];
            at += 2;
        } else {
            const std::size_t literalBytes = four ? (value + 1) / 2 : value;
            if (at + literalBytes > size) break;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned byte = bytes[at + (four ? i / 2 : i)];
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            at += (literalBytes + 1) / 2 * 2;
        }
    }
}

}  // namespace

bool BmpHasAlphaMask(const std::uint8_t* bytes, std::size_t size) {
    const BmpLayout layout = ReadBmpLayout(bytes, size);
    return layout.valid && layout.hasAlpha;
}

Decoded DecodeBmp(const std::uint8_t* bytes, std::size_t size) {
    const HeaderSize probed = ProbeHeader(bytes, size);
    if (probed.verdict != HeaderVerdict::Sized) return DecodeFailure(Status::UnknownImageFormat);
    Decoded decoded;
    decoded.status = CheckSourceSize(probed.width, probed.height);
    if (decoded.status != Status::Ok) return decoded;
    const BmpLayout layout = ReadBmpLayout(bytes, size);
    if (!layout.valid) return DecodeFailure(Status::UnknownImageFormat);
    if (!HasItsRows(layout, size)) return DecodeFailure(Status::GenericError);
    decoded.status = AllocateBitmap(layout.width, layout.height, false, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;
    if (layout.compression == kRle8 || layout.compression == kRle4) {
        DecodeRunLength(bytes, size, layout, decoded.bitmap);
    } else {
        DecodeUncompressed(bytes, layout, decoded.bitmap);
    }
    return decoded;
}

}  // namespace imaging
