#pragma once
// The Linux backend's decoders: one function per format over an open file,
// each giving 8-bit BGRA pixels (or raw CMYK for the colour stage to finish).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/image_services.h"

namespace imaging::posix {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
// malloc'd rather than new[]'d: a refused allocation must come back as null
// (and so as OutOfMemory), also under AddressSanitizer, whose operator new
// aborts instead of throwing.
using PixelMemory = std::unique_ptr<std::uint8_t, FreeDeleter>;

struct Bitmap {
    int width = 0;
    int height = 0;
    PixelMemory pixels;

    std::ptrdiff_t Stride() const { return std::ptrdiff_t{4} * width; }
    std::size_t ByteCount() const { return static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(height); }
    std::uint8_t* Row(int y) const { return pixels.get() + y * Stride(); }
};

// What the four bytes of each decoded pixel hold.
enum class SampleLayout { Bgra, Cmyk, InvertedCmyk };

struct Decoded {
    Status status = Status::Ok;
    Bitmap bitmap;
    SampleLayout layout = SampleLayout::Bgra;
    // The embedded ICC profile; only collected when colour management is on.
    std::vector<std::uint8_t> iccProfile;
    // The EXIF orientation (1 to 8) of the pixels as stored; the caller turns them.
    int orientation = 1;
};

// Allocates width x height BGRA pixels, zeroed when asked. OutOfMemory when
// the memory cannot be had; the caller has already checked the size.
Status AllocateBitmap(int width, int height, bool zeroed, Bitmap* bitmap);

// Each decoder reads `file` from its start. `path` is only for libraries
// that open the file themselves. The pixels come as stored, with the
// orientation the file records beside them.
Decoded DecodePng(std::FILE* file, bool wantProfile);
Decoded DecodeJpeg(std::FILE* file, bool wantProfile);
Decoded DecodeGif(std::FILE* file);
Decoded DecodeTiff(const char* path, bool wantProfile);
Decoded DecodeWebP(std::FILE* file, bool wantProfile);
Decoded DecodeBmp(std::FILE* file);

}  // namespace imaging::posix
