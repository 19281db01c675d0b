#pragma once
// MakeThumbnail: the preview a source slot shows for a picture file.
#include <windows.h>

#include <string>

#include "framework/handles.h"

namespace duoglint {

// A preview of the image at `path` for a button `maxWidth` pixels wide (see
// ThumbnailSize), halftone-stretched; 0 keeps the full size. Empty when the
// file does not decode or GDI cannot make the preview.
plinth::UniqueBitmap MakeThumbnail(const std::wstring& path, int maxWidth);

}  // namespace duoglint
