#pragma once
// Our decoders over a file's bytes in memory, a file each, the same on every
// platform: the Windows service uses them for what GDI+ does not read or
// reads wrongly, the Linux service for these formats always. Each gives
// 8-bit BGRA with straight alpha, checked against the size rule before any
// pixel memory is taken.
#include <cstddef>
#include <cstdint>

#include "imaging/decode/decoded.h"

namespace imaging {

// Still pictures and the first frame of animations, with their ICC profile
// (when `wantProfile`) and EXIF orientation.
Decoded DecodeWebP(const std::uint8_t* bytes, std::size_t size, bool wantProfile);

// BMP and its OS/2 forms, read by the definition of each field, with the
// profile a version 5 header embeds (when `wantProfile`; a linked one is
// not read).
Decoded DecodeBmp(const std::uint8_t* bytes, std::size_t size, bool wantProfile);

// The primary picture of a HEIF file, 8 to 12 bits, upright (libheif
// applies the container's transformations), its coded (nclx) colour or ICC
// profile (when `wantProfile`) brought to sRGB. The Windows service reads
// AVIF with it (libheif built over dav1d alone), the Linux one HEIC.
Decoded DecodeHeif(const std::uint8_t* bytes, std::size_t size, bool wantProfile);

}  // namespace imaging
