#pragma once
// Decoded pixels in our own memory: the bitmap every decoder of ours fills
// and the finishing steps turn and convert, and how its memory is taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "imaging/image_services.h"

namespace imaging {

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

// Allocates width x height BGRA pixels, zeroed when asked. OutOfMemory when
// the memory cannot be had; the caller has already checked the size.
Status AllocateBitmap(int width, int height, bool zeroed, Bitmap* bitmap);

}  // namespace imaging
