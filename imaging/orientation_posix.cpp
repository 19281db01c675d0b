// EXIF orientation for the Linux backend, read by libexif and applied by
// walking the stored pixels in the shown order.
#include "imaging/orientation_posix.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <libexif/exif-data.h>

namespace imaging::posix {

namespace {

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

int ExifOrientation(const std::uint8_t* tiff, std::size_t size) {
    if (tiff == nullptr || size == 0) return 1;
    // libexif takes a block with the JPEG prefix (or a whole JPEG); the bare
    // TIFF structure of the other containers gets one.
    std::vector<std::uint8_t> block;
    const bool prefixed = size >= sizeof kExifPrefix && std::memcmp(tiff, kExifPrefix, sizeof kExifPrefix) == 0;
    if (!prefixed) {
        block.reserve(sizeof kExifPrefix + size);
        block.assign(kExifPrefix, kExifPrefix + sizeof kExifPrefix);
        block.insert(block.end(), tiff, tiff + size);
        tiff = block.data();
        size = block.size();
    }
    std::unique_ptr<ExifData, ExifDataUnref> data(exif_data_new());
    if (!data) return 1;
    // Read the block as it is: no entries added or "fixed" to the standard.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), tiff, static_cast<unsigned int>(size));
    const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) return 1;
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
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
        {lastColumn, -pixel, row},           // 2
        {lastColumn + lastRow, -pixel, -row},  // 3
        {lastRow, pixel, -row},              // 4
        {0, row, pixel},                     // 5
        {lastRow, -row, pixel},              // 6
        {lastColumn + lastRow, -row, -pixel},  // 7
        {lastColumn, row, -pixel},           // 8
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

}  // namespace imaging::posix
