#include "app/thumbnail.h"

#include "app/thumbnail_size.h"
#include "imaging/gdiplus_image.h"
#include "imaging/image_services.h"

namespace duoglint {

HBITMAP MakeThumbnail(const std::wstring& path, int maxWidth) {
    // Previews show the file's pixels as stored; colour management is only
    // for the composition.
    imaging::ImagePtr image = imaging::DecodeFile(path, imaging::ColorManagement::Off);
    if (!image || image->LastStatus() != imaging::Status::Ok) return nullptr;
    HBITMAP full = imaging::CreateDeviceBitmap(*image);
    if (full == nullptr) return nullptr;
    const int width = image->Width();
    const int height = image->Height();
    image.reset();

    const PixelSize size = ThumbnailSize(width, height, maxWidth);
    if (size == PixelSize{width, height}) return full;

    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HGDIOBJ sourcePrevious = SelectObject(source, full);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP scaled = CreateCompatibleBitmap(screen, size.width, size.height);
    HGDIOBJ targetPrevious = SelectObject(target, scaled);

    SetStretchBltMode(target, HALFTONE);
    // On a palette display HALFTONE needs the halftone palette realised;
    // elsewhere this is harmless.
    HPALETTE palette = CreateHalftonePalette(target);
    HPALETTE palettePrevious = SelectPalette(target, palette, FALSE);
    RealizePalette(target);
    const BOOL stretched = StretchBlt(target, 0, 0, size.width, size.height, source, 0, 0, width, height, SRCCOPY);
    SelectPalette(target, palettePrevious, FALSE);
    DeleteObject(palette);

    ReleaseDC(nullptr, screen);
    SelectObject(target, targetPrevious);
    SelectObject(source, sourcePrevious);
    DeleteDC(target);
    DeleteDC(source);
    DeleteObject(full);
    if (!stretched && scaled != nullptr) {
        DeleteObject(scaled);
        return nullptr;
    }
    return scaled;
}

}  // namespace duoglint
