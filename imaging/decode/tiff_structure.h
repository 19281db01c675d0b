#pragma once
// TIFF structures: a TIFF file's, or an EXIF block's (which is a TIFF
// structure). One walker reads the header and the first directory's entries
// for every reader here: the header probe (from a file or memory) and the
// metadata reader (from memory).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace imaging {

// The byte order and entry layout the header names.
struct TiffLayout {
    bool bigEndian = false;  // "MM"; "II" is little-endian
    bool bigTiff = false;    // version 43: 8-byte counts and offsets, 20-byte entries

    std::uint32_t U16(const std::uint8_t* p) const;
    std::uint32_t U32(const std::uint8_t* p) const;
    std::uint64_t U64(const std::uint8_t* p) const;
};

// One directory entry as stored. `value` is the entry's last field: the
// value itself when it fits there (4 bytes, 8 in a BigTIFF), else where the
// values lie.
struct TiffEntry {
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint64_t count = 0;
    const std::uint8_t* value = nullptr;
};

// Copies `count` bytes from `offset` into `into`; false when they are not
// all there.
using TiffReadAt = std::function<bool(std::uint64_t offset, std::uint8_t* into, std::size_t count)>;
// Sees each entry in order; false stops the walk.
using TiffVisit = std::function<bool(const TiffLayout& layout, const TiffEntry& entry)>;

enum class TiffWalk {
    Finished,  // every entry seen
    Stopped,   // the visitor stopped it
    Broken,    // the header, the directory or an entry is not there (the entries before it were seen)
};

// Walks the first directory of the structure `read` gives, from its header
// at offset 0. A directory said to lie beyond 2^62, or entries spanning more
// than 64 MiB, are Broken rather than read.
TiffWalk WalkFirstTiffDirectory(const TiffReadAt& read, const TiffVisit& visit);

// What the image services use of the first directory: the orientation, and
// where an embedded ICC profile lies.
struct TiffDirectory {
    // 1 to 8; 1 when the tag is missing or out of range.
    int orientation = 1;
    // The InterColorProfile tag's bytes inside the structure; empty when none.
    std::size_t profileOffset = 0;
    std::size_t profileSize = 0;
};

// `bytes` start with "II*\0" or "MM\0*": classic TIFF, as EXIF blocks and the
// TIFF files both programs read are. Any other structure, or one that cannot
// be read, gives the defaults, or what its entries gave before the one cut
// short; nothing outside `size` is touched.
TiffDirectory ReadTiffDirectory(const std::uint8_t* bytes, std::size_t size);

}  // namespace imaging
