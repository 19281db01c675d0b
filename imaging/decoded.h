#pragma once
// A picture as a decoder of ours hands it over, on every platform: 8-bit
// pixels in our memory, with the colour profile and orientation the file
// records beside them, and the one finishing step that makes them upright
// sRGB BGRA.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

struct Decoded {
    Status status = Status::Ok;
    Bitmap bitmap;
    SampleLayout layout = SampleLayout::Bgra;
    // The embedded ICC profile; only collected when colour management is on.
    std::vector<std::uint8_t> iccProfile;
    // The EXIF orientation (1 to 8) of the pixels as stored; FinishDecoded
    // turns them. Containers whose own transforms the decoder has applied
    // leave it at 1.
    int orientation = 1;
};

Decoded DecodeFailure(Status status);

// Allocates width x height BGRA pixels, zeroed when asked. OutOfMemory when
// the memory cannot be had; the caller has already checked the size.
Status AllocateBitmap(int width, int height, bool zeroed, Bitmap* bitmap);

// The embedded profile applied (with ColorManagement::On), CMYK that no
// profile converted brought to BGRA, the pixels turned upright. The one way
// both image services finish what a decoder gives.
Status FinishDecoded(ColorManagement colorManagement, Decoded* decoded);

}  // namespace imaging
