#pragma once
// Windows only: pictures GDI+ does not read but Windows itself may, through
// the Windows Imaging Component and whatever codecs the system has (HEIF
// and JPEG XL come as optional extensions).
#include <cstddef>
#include <cstdint>

#include "imaging/decode/decoded.h"

namespace imaging {

// The first frame as 8-bit BGRA with straight alpha. NotImplemented when no
// codec on this system reads the file.
Decoded DecodeWithWic(const std::uint8_t* bytes, std::size_t size);

}  // namespace imaging
