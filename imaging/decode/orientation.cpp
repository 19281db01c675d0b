// EXIF orientation for both image services: the tag read by our own TIFF
// directory reader, applied by walking the stored pixels in the shown order.
#include "imaging/decode/orientation.h"

#include <cstring>
#include <utility>

#include "imaging/decode/tiff_structure.h"

namespace imaging {

int ExifOrientation(const std::uint8_t* tiff, std::size_t size) {
    static constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (tiff != nullptr && size >= sizeof kExifPrefix && std::memcmp(tiff, kExifPrefix, sizeof kExifPrefix) == 0) {
        tiff += sizeof kExifPrefix;
        size -= sizeof kExifPrefix;
    }
    return ReadTiffDirectory(tiff, size).orientation;
}

Status ApplyOrientation(int orientation, Bitmap* bitmap) {
    if (orientation < 2 || orientation > 8 || !bitmap->pixels) return Status::Ok;
    const bool swapsSides = orientation >= 5;
    const int width = swapsSides ? bitmap->height : bitmap->width;
    const int height = swapsSides ? bitmap->width : bitmap->height;
    const std::ptrdiff_t pixel = 4, row = bitmap->Stride();
    const std::ptrdiff_t lastColumn = pixel * (bitmap->width - 1), lastRow = row * (bitmap->height - 1);
    // Where the shown image's top-left pixel is stored, and the steps through
    // the stored pixels that one pixel right and one row down in the shown
    // image take. Shown (x, y) is stored (x, y) turned as the tag says:
    // 2 mirrors left to right, 3 turns half round, 4 mirrors top to bottom,
    // 5 mirrors across the leading diagonal, 6 turns a quarter clockwise,
    // 7 mirrors across the other diagonal, 8 turns a quarter anticlockwise.
    struct Walk {
        std::ptrdiff_t start, right, down;
    };
    const Walk walks[] = {
        {lastColumn, -pixel, row},             // 2
        {lastColumn + lastRow, -pixel, -row},  // 3
        {lastRow, pixel, -row},                // 4
        {0, row, pixel},                       // 5
        {lastRow, -row, pixel},                // 6
        {lastColumn + lastRow, -row, -pixel},  // 7
        {lastColumn, row, -pixel},             // 8
    };
    const Walk& walk = walks[orientation - 2];

    Bitmap turned;
    if (const Status status = AllocateBitmap(width, height, false, &turned); status != Status::Ok) return status;
    const std::uint8_t* stored = bitmap->pixels.get();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = stored + walk.start + walk.down * y;
        std::uint8_t* to = turned.Row(y);
        for (int x = 0; x < width; ++x, from += walk.right, to += 4) std::memcpy(to, from, 4);
    }
    *bitmap = std::move(turned);
    return Status::Ok;
}

}  // namespace imaging
