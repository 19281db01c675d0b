// BMP's rows as its headers define them, read by us: palettes of 1 to 8
// bits, 24-bit rows, 16- and 32-bit rows through bit fields (alpha
// included), run-length 4 and 8. The headers, Windows' versions 1 to 5 and
// OS/2's 1.x and 2.x, are read as the header probe reads them
// (bmp_header.h).
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/decode/bmp_header.h"
#include "imaging/decode/decoders.h"

namespace imaging {

namespace {

std::uint32_t Le(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// A file whose rows would start past its end, or that ends before the
// uncompressed rows its header promises, is refused; the last row may lack
// its padding, which some writers leave out. (A run-length file may rightly
// be far smaller than its pixels.)
bool HasItsRows(const BmpLayout& layout, std::size_t size) {
    if (layout.dataOffset > size) return false;
    if (layout.compression == kBmpRle8 || layout.compression == kBmpRle4) return true;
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
std::uint8_t Scaled(std::uint32_t pixel, BmpField field, std::uint8_t absent) {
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
    const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.width) * bits + 31) / 32 * 4;
    for (int row = 0; row < bitmap.height; ++row) {
        const std::uint8_t* source = bytes + layout.dataOffset + rowBytes * row;
        std::uint8_t* target = ShownRow(bitmap, layout, row);
        for (int x = 0; x < bitmap.width; ++x, target += 4) {
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned index = (source[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                PutPixel(target, palette[index]);
            } else if (bits == 24) {
                const std::uint8_t* p = source + 3 * x;
                PutPixel(target, 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
            } else {
                const std::uint32_t pixel =
                    Le(source + static_cast<std::size_t>(x) * (bits / 8), static_cast<int>(bits / 8));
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
    const bool four = layout.compression == kBmpRle4;
    std::size_t at = layout.dataOffset;
    int x = 0, row = 0;
    const auto put = [&](unsigned index) {
        if (x < bitmap.width && row < bitmap.height) PutPixel(ShownRow(bitmap, layout, row) + 4 * x, palette[index]);
        ++x;
    };
    while (at + 2 <= size && row < bitmap.height) {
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

// The rows, as the headers lay them out, into `bitmap`, which has the
// headers' size.
Status DecodeRows(const std::uint8_t* bytes, std::size_t size, const Bitmap& bitmap) {
    const BmpLayout layout = ReadBmpLayout(bytes, size);
    if (!layout.valid) return Status::UnknownImageFormat;
    if (!HasItsRows(layout, size)) return Status::GenericError;
    if (layout.compression == kBmpRle8 || layout.compression == kBmpRle4) {
        DecodeRunLength(bytes, size, layout, bitmap);
    } else {
        DecodeUncompressed(bytes, layout, bitmap);
    }
    return Status::Ok;
}

}  // namespace

Decoded DecodeBmp(const std::uint8_t* bytes, std::size_t size, bool wantProfile) {
    const std::optional<BmpSides> sides = ReadBmpSides(bytes, size);
    if (!sides) return DecodeFailure(Status::UnknownImageFormat);
    Decoded decoded;
    decoded.status = MakeSourceBitmap(sides->width, sides->height, false, &decoded.bitmap,
                                      [&](const Bitmap& bitmap) { return DecodeRows(bytes, size, bitmap); });
    if (const BmpProfile profile = ReadBmpProfile(bytes, size);
        decoded.status == Status::Ok && wantProfile && profile.kind == BmpProfile::Kind::Embedded) {
        decoded.iccProfile.assign(bytes + profile.offset, bytes + profile.offset + profile.size);
    }
    return decoded;
}

}  // namespace imaging
