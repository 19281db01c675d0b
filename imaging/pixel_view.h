#pragma once
// Views onto 32-bit BGRA pixels owned elsewhere.
#include <cstddef>
#include <cstdint>

namespace imaging {

// A window onto 32-bit pixels stored blue, green, red, alpha. The stride is
// the distance in bytes from one row to the next and may exceed 4 * width.
struct PixelView {
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    std::uint8_t* data = nullptr;

    std::uint8_t* Row(int y) const { return data + y * stride; }
};

struct ConstPixelView {
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    const std::uint8_t* data = nullptr;

    ConstPixelView() = default;
    ConstPixelView(int w, int h, std::ptrdiff_t s, const std::uint8_t* d) : width(w), height(h), stride(s), data(d) {}
    ConstPixelView(const PixelView& v)  // NOLINT: a writable view is readable
        : width(v.width), height(v.height), stride(v.stride), data(v.data) {}

    const std::uint8_t* Row(int y) const { return data + y * stride; }
};

}  // namespace imaging
