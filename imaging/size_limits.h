#pragma once
// How large a picture this build takes: one rule for both image services,
// sized for the address space the program really has.
#include <algorithm>
#include <cstdint>

#include "imaging/image_services.h"

namespace imaging {

// Bytes of decoded 32-bit pixels one source picture may have.
//
// Both pictures are held at once, and with GDI+ each can cost three copies
// of its pixels: the file read into memory (an uncompressed bitmap is as
// large as its pixels), the decoded bitmap, and the 32-bit ARGB copy that
// locking a JPEG or any 24-bit picture makes. The output is written in
// strips of a few megabytes and never held whole. So the pictures take up
// to 2 x 3 = 6 times this.
//
// 32-bit: large-address aware, the program has 4 GiB of address space under
// 64-bit Windows. A quarter of it is kept for the program, the system's
// DLLs, heaps, thread stacks, the writer's strips and the holes between them
// (every copy needs one unbroken block), which leaves 3 GiB / 6 = 512 MiB
// per picture: 2^27 pixels, 11585 x 11585 or 16384 x 8192. Under 32-bit
// Windows (2 GiB) GDI+ runs out of memory first on the largest of these,
// and such a picture fails to open like any other.
//
// 64-bit: the address space is no limit. GDI+ counts a bitmap's bytes in an
// INT (see FitsGdiplusArithmetic), which allows just under 2 GiB, and the
// Linux backend takes no more than 2 GiB either, so that the pair stays
// within real memory.
constexpr std::uint64_t kMaxSourceBytes = sizeof(void*) >= 8 ? std::uint64_t{1} << 31 : std::uint64_t{1} << 29;

// Bytes of a source file an image service reads whole into memory: GDI+
// decodes from a copy of the file, and our decoders of WebP, BMP, AVIF, HEIF
// and JPEG XL read from one. As much as the largest source's pixels, which
// an uncompressed 32-bit BMP is, with 64 KiB for its headers and palette;
// and never less than 1 GiB, which the 32-bit program has always taken:
// GDI+ reads 16-bit TIFFs and PNGs from the copy, whose uncompressed
// samples take twice the bytes of our pixels. So 1 GiB in a 32-bit build,
// 2 GiB and 64 KiB in a 64-bit one.
constexpr std::uint64_t kMaxSourceFileBytes =
    std::max(kMaxSourceBytes + (std::uint64_t{1} << 16), std::uint64_t{1} << 30);

// Ok when a width x height source may be decoded. InvalidParameter for an
// empty size or a side beyond kMaxSourceSide; OutOfMemory when its pixels
// would exceed kMaxSourceBytes.
Status CheckSourceSize(std::int64_t width, std::int64_t height);

// Ok when a source file of `bytes` may be read into memory; OutOfMemory
// beyond kMaxSourceFileBytes.
Status CheckSourceFileSize(std::uint64_t bytes);

// Ok when a blank image of that size may be made: InvalidParameter for an
// empty size, OutOfMemory beyond the output for the largest source (twice
// as wide and twice as high) or beyond what one block can address.
Status CheckBlankSize(std::int64_t width, std::int64_t height);

// Ok when this build's image service can hold a width x height picture:
// every picture it makes, decoded or scaled, is held to it. The size rule
// above, and under GDI+ its INT arithmetic too, which falls one pixel short
// of a 64-bit build's rule. Failures as CheckSourceSize's.
Status CheckPictureSize(std::int64_t width, std::int64_t height);

// The most pixels CheckPictureSize allows in one picture, for messages.
std::int64_t MaxPicturePixels();

// GDI+ measures a row in bits and a bitmap in bytes with INTs in places
// (Wine's allocation among them), and an image may be drawn at twice its
// size, whose rows must fit the same way. True when a 32-bit ARGB image of
// that size stays within them; for the GDI+ backend, on top of the rules
// above.
bool FitsGdiplusArithmetic(std::int64_t width, std::int64_t height);

}  // namespace imaging
