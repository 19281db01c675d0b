#pragma once
// Windows only: the GDI+ side of an Image, for code that draws with Win32.
#include <windows.h>
#include <objidl.h>  // gdiplus.h needs IStream, which WIN32_LEAN_AND_MEAN leaves out
#include <gdiplus.h>

#include "framework/handles.h"
#include "imaging/decode/decoded.h"
#include "imaging/image_services.h"

namespace imaging {

namespace handle_kinds {

// A bitmap of GDI+'s flat API.
struct GdiplusBitmap {
    using Handle = Gdiplus::GpBitmap*;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle bitmap) noexcept { Gdiplus::DllExports::GdipDisposeImage(bitmap); }
};

}  // namespace handle_kinds

using OwnedBitmap = plinth::UniqueHandle<handle_kinds::GdiplusBitmap>;

// Every Image made by DecodeFile or CreateBlankImage on Windows is one of these.
class GdiplusImage final : public Image {
public:
    // `bitmap` may be empty when `status` is a failure. `pixels`, when given,
    // is the memory the bitmap was made over; it lives as long as the bitmap.
    GdiplusImage(OwnedBitmap bitmap, Status status, PixelMemory pixels = {});
    ~GdiplusImage() override;

    Status LastStatus() const override { return status_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    Status Lock(LockMode mode, PixelView* view) override;
    Status Unlock() override;

    // Still owned by this object; null when the image is not valid.
    Gdiplus::GpBitmap* Bitmap() const { return bitmap_.get(); }
    bool Locked() const { return locked_; }

private:
    Status Record(Status status);

    PixelMemory pixels_;  // before bitmap_, so that it is released after it
    OwnedBitmap bitmap_;
    Status status_ = Status::Ok;
    int width_ = 0;
    int height_ = 0;
    bool locked_ = false;
    Gdiplus::BitmapData lockData_{};
};

// A device-dependent bitmap of the image over a black, transparent
// background, for Win32 controls. Empty when the image is not valid, is
// locked, or GDI+ fails.
plinth::UniqueBitmap CreateDeviceBitmap(const Image& image);

}  // namespace imaging
