#pragma once
// Decoded pixels in our own memory: the bitmap every decoder of ours fills
// and the finishing steps turn and convert, how its memory is taken, and
// the one step by which a decoder gets it: size rule, memory, pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "imaging/image_services.h"
#include "imaging/size_limits.h"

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

// The step every decoder of ours takes once it knows how large the picture
// is: the size rule (CheckSourceSize) before any pixel memory is taken, then
// the memory (zeroed when asked), then `fill`, called with the new bitmap,
// writes the pixels and gives a Status. The first step that fails gives its
// status and leaves `bitmap` empty.
template <typename Fill>
Status MakeSourceBitmap(std::int64_t width, std::int64_t height, bool zeroed, Bitmap* bitmap, const Fill& fill) {
    if (const Status size = CheckSourceSize(width, height); size != Status::Ok) return size;
    // The size rule keeps both sides far below INT_MAX.
    Status status = AllocateBitmap(static_cast<int>(width), static_cast<int>(height), zeroed, bitmap);
    if (status == Status::Ok) status = fill(static_cast<const Bitmap&>(*bitmap));
    if (status != Status::Ok) *bitmap = Bitmap{};
    return status;
}

}  // namespace imaging
