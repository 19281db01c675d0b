#pragma once
// The first directory of a TIFF structure, read from memory: a TIFF file's,
// or an EXIF block's (which is a TIFF structure). Only what the image
// services use: the orientation, and where an embedded ICC profile lies.
#include <cstddef>
#include <cstdint>

namespace imaging {

struct TiffDirectory {
    // 1 to 8; 1 when the tag is missing or out of range.
    int orientation = 1;
    // The InterColorProfile tag's bytes inside the structure; empty when none.
    std::size_t profileOffset = 0;
    std::size_t profileSize = 0;
};

// `bytes` start with "II*\0" or "MM\0*" (classic TIFF). A structure that
// cannot be read gives the defaults; nothing outside `size` is touched.
TiffDirectory ReadTiffDirectory(const std::uint8_t* bytes, std::size_t size);

}  // namespace imaging
