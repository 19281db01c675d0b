#pragma once
// A BMP's headers as their definitions lay them out, read in this one place
// for the header probe and the decoder alike: the 14-byte file header, then
// an info header that starts with its own size (12 for OS/2 1.x's core
// header, 16 to 124 for OS/2 2.x and Windows' versions 1 to 5), the bit
// masks, and where the palette and the rows lie.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace imaging {

// The compression field's codes that BMP defines rows for.
constexpr std::uint32_t kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

// The picture's sides as the headers claim them, so possibly far beyond
// anything decodable.
struct BmpSides {
    std::int64_t width = 0;
    // As shown: a negative height in the file only says the rows are stored
    // top-down.
    std::int64_t height = 0;
    bool topDown = false;
};

// From the file's first `size` bytes (26 suffice). Nothing when they end
// before the sides, when the info header's size is none that a version
// has, or when the width is negative.
std::optional<BmpSides> ReadBmpSides(const std::uint8_t* bytes, std::size_t size);

// One channel packed into a pixel: a run of `bits` set bits from `shift`.
struct BmpField {
    std::uint32_t shift = 0;
    std::uint32_t bits = 0;
};

// Everything the headers say about where the pixels are and how they are
// coded.
struct BmpLayout {
    // False when the headers are damaged or name rows BMP does not define.
    bool valid = false;
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = kBmpRgb;
    std::size_t dataOffset = 0;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
    // Those the file names and holds: bounded by the bytes between the
    // headers and the rows, and by the file's end.
    std::size_t paletteEntries = 0;
    BmpField red, green, blue, alpha;  // for 16- and 32-bit rows
    bool hasAlpha = false;
};

// The layout of the whole file in `bytes`.
BmpLayout ReadBmpLayout(const std::uint8_t* bytes, std::size_t size);

// The colour profile a version 5 header names: none (older headers, or a
// colour space given by value), one embedded in the file, or one linked by
// a file name on the machine that wrote it. A linked profile cannot be read
// here and is not applied; an embedded one lies `offset` bytes from the
// info header's start, `size` bytes long, and is applied like any other
// format's.
struct BmpProfile {
    enum class Kind { None, Embedded, Linked };
    Kind kind = Kind::None;
    std::size_t offset = 0;  // from the file's start
    std::size_t size = 0;
};

// An embedded profile only when it lies wholly within the file's `size`
// bytes (one that does not is taken as none).
BmpProfile ReadBmpProfile(const std::uint8_t* bytes, std::size_t size);

}  // namespace imaging
