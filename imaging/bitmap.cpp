// Pixel memory for decoded pictures.
#include "imaging/bitmap.h"

namespace imaging {

Status AllocateBitmap(int width, int height, bool zeroed, Bitmap* bitmap) {
    // Widened to size_t before multiplying, so the product is not taken in int; 100 by 50 pixels
    // gives 20000 bytes.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    void* memory = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    // On failure `bitmap` is left as it was.
    if (!memory) return Status::OutOfMemory;
    // Any pixel memory the bitmap held before is freed here through FreeDeleter.
    bitmap->pixels.reset(static_cast<std::uint8_t*>(memory));
    bitmap->width = width;
    bitmap->height = height;
    return Status::Ok;
}

}  // namespace imaging
