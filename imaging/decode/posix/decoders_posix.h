#pragma once
// The Linux backend's decoders over its own libraries, a file each
// (decode_png.cpp, decode_jpeg.cpp, decode_gif.cpp, decode_tiff.cpp,
// decode_avif.cpp, decode_jxl.cpp), each giving 8-bit BGRA pixels (or raw
// CMYK for the colour stage to finish). WebP and BMP are decoded as on
// Windows, HEIF by the code that reads AVIF there (imaging/decode/decoders.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imaging/decode/decoded.h"

namespace imaging::posix {

using imaging::AllocateBitmap;
using imaging::Bitmap;
using imaging::Decoded;
using imaging::DecodeFailure;
using imaging::SampleLayout;

// Each decoder reads `file` from its start. `path` is only for libraries
// that open the file themselves. The pixels come as stored, with the
// orientation the file records beside them.
Decoded DecodePng(std::FILE* file, bool wantProfile);
Decoded DecodeJpeg(std::FILE* file, bool wantProfile);
Decoded DecodeGif(std::FILE* file);
Decoded DecodeTiff(const char* path, bool wantProfile);

// From the file's bytes in memory, 8 to 12 bits, their coded (nclx)
// colour or ICC profile (when `wantProfile`) brought to sRGB. AVIF's irot
// and imir become the orientation the finishing step applies; JPEG XL comes
// upright, libjxl having applied its orientation.
Decoded DecodeAvif(const std::uint8_t* bytes, std::size_t size, bool wantProfile);
Decoded DecodeJxl(const std::uint8_t* bytes, std::size_t size, bool wantProfile);

}  // namespace imaging::posix
