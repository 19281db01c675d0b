// Previews: a picture decoded as the composition decodes it, stretched with
// GDI's halftone mode to fit its button.
#include "app/thumbnail.h"

#include "app/thumbnail_size.h"
#include "imaging/decode/windows/gdiplus_image.h"
#include "imaging/image_services.h"

namespace duoglint {

using synthesis::PictureSize;

namespace {

// Halftone-stretches `full` (`from` pixels) over all of `scaled`, a bitmap
// of `to` pixels. Everything selected is put back before it returns, so both
// bitmaps are free to be deleted or shown elsewhere.
bool StretchHalftone(HDC screen, HBITMAP full, PictureSize from, HBITMAP scaled, PictureSize to) {
    const plinth::UniqueMemoryDc source(CreateCompatibleDC(screen));
    const plinth::UniqueMemoryDc target(CreateCompatibleDC(screen));
    if (!source || !target) return false;
    const plinth::ObjectSelection sourceSelection(source.get(), full);
    const plinth::ObjectSelection targetSelection(target.get(), scaled);
    if (!sourceSelection || !targetSelection) return false;
    if (SetStretchBltMode(target.get(), HALFTONE) == 0) return false;
    // On a palette display HALFTONE needs the halftone palette realised;
    // elsewhere this is harmless.
    const plinth::UniquePalette palette(CreateHalftonePalette(target.get()));
    if (!palette) return false;
    const plinth::PaletteSelection paletteSelection(target.get(), palette.get());
    if (!paletteSelection || RealizePalette(target.get()) == GDI_ERROR) return false;
    return StretchBlt(target.get(), 0, 0, to.width, to.height, source.get(), 0, 0, from.width, from.height, SRCCOPY) !=
           FALSE;
}

}  // namespace

plinth::UniqueBitmap MakeThumbnail(const std::wstring& path, int maxWidth) {
    // Previews show the file's pixels as stored; colour management is only
    // for the composition.
    imaging::ImagePtr image = imaging::DecodeFile(path, imaging::ColorManagement::Off);
    if (!image || image->LastStatus() != imaging::Status::Ok) return {};
    plinth::UniqueBitmap full = imaging::CreateDeviceBitmap(*image);
    if (!full) return {};
    const PictureSize fullSize{image->Width(), image->Height()};
    image.reset();

    const PictureSize size = ThumbnailSize(fullSize.width, fullSize.height, maxWidth);
    if (size == fullSize) return full;

    const plinth::UniqueScreenDc screen(GetDC(nullptr));
    if (!screen) return {};
    plinth::UniqueBitmap scaled(CreateCompatibleBitmap(screen.get(), size.width, size.height));
    if (!scaled || !StretchHalftone(screen.get(), full.get(), fullSize, scaled.get(), size)) return {};
    return scaled;
}

}  // namespace duoglint
