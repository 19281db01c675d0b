#pragma once
// EXIF orientation, for both image services: the tag read from a file's EXIF
// block, and decoded pixels turned the way every viewer shows them.
#include <cstddef>
#include <cstdint>

#include "imaging/bitmap.h"
#include "imaging/image_services.h"

namespace imaging {

// The orientation (1 to 8) an EXIF block records; 1 when it records none or
// cannot be read. `tiff` is the block's TIFF structure, as PNG's eXIf and
// WebP's EXIF chunks hold it; a JPEG's APP1 puts "Exif\0\0" before it, and
// such a prefix is skipped too.
int ExifOrientation(const std::uint8_t* tiff, std::size_t size);

// Turns and mirrors `bitmap` as EXIF `orientation` says the stored pixels
// are to be shown (values 5 to 8 swap width and height). Anything but 2 to
// 8 leaves it as it is. OutOfMemory when the turned copy cannot be had.
Status ApplyOrientation(int orientation, Bitmap* bitmap);

}  // namespace imaging
