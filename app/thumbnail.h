#pragma once
#include <windows.h>

#include <string>

namespace duoglint {

// A preview of the image at `path` for a button `maxWidth` pixels wide (see
// ThumbnailSize), halftone-stretched; 0 keeps the full size. Null when the
// file does not decode. The caller owns the bitmap (DeleteObject).
HBITMAP MakeThumbnail(const std::wstring& path, int maxWidth);

}  // namespace duoglint
