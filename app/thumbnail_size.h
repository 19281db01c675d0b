#pragma once
// ThumbnailSize: how large a picture's preview is on its button.
#include "synthesis/sizing.h"

namespace duoglint {

// The size a w x h preview takes on a button `maxWidth` pixels wide: fitted
// into a maxWidth square, but only when the image is wider than maxWidth (a
// narrow, tall image keeps its size). The scale is held in single precision
// and the products truncated, so 200 x 100 into 180 gives 179 x 89: 0.9f lies
// just below 0.9. A side never shrinks below one pixel, which GDI could not
// make into a bitmap of that size.
inline synthesis::PictureSize ThumbnailSize(int width, int height, int maxWidth) {
    if (maxWidth <= 0 || maxWidth >= width || height <= 0) return {width, height};
    const float widthRatio = static_cast<float>(maxWidth) / static_cast<float>(width);
    const float heightRatio = static_cast<float>(maxWidth) / static_cast<float>(height);
    const float scale = widthRatio < heightRatio ? widthRatio : heightRatio;
    const auto fitted = [scale](int side) {
        const int result = static_cast<int>(static_cast<double>(static_cast<float>(side)) * static_cast<double>(scale));
        return result < 1 ? 1 : result;
    };
    return {fitted(width), fitted(height)};
}

}  // namespace duoglint
